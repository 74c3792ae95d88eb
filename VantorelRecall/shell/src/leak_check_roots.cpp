#include "vantorel/shell/leak_check_roots.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#endif

namespace vantorel::shell {

void scanScriptEnginesInLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    // A line of /proc/self/maps: "begin-end perms offset dev inode path". The checker scans only
    // the readable pages of a region, so the engine's reserved but unused pages are passed over.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/memfd:JSGCHeap:") == std::string::npos && line.find("/memfd:JSVMStack:") == std::string::npos) {
            continue;
        }
        std::istringstream fields(line);
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        fields >> std::hex >> begin >> dash >> end;
        if (fields && dash == '-' && end > begin)
            __lsan_register_root_region(reinterpret_cast<const void*>(begin), end - begin);
    }
#endif
}

}  // namespace vantorel::shell
