#include "vantorel/shell/process_end.hpp"

#include <unistd.h>

#include <cstdio>

#include "vantorel/shell/leak_check_roots.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vantorel::shell {

void endProcess(int status) {
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    scanScriptEnginesInLeakCheck();
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}

}  // namespace vantorel::shell
