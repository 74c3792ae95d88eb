#include "vantorel/ocr/image_loader.hpp"

#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <leptonica/allheaders.h>
#include <turbojpeg.h>

namespace vantorel::ocr {
namespace {

bool fits(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// The whole file, or nothing when the path is not a regular file of a bounded size.
// O_NONBLOCK makes opening a FIFO return at once; the type check then refuses it.
std::optional<std::vector<unsigned char>> read_regular_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<unsigned char>> bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<std::uint64_t>(info.st_size) <= kMaxImageFileBytes) {
        bytes.emplace(static_cast<std::size_t>(info.st_size));
        std::size_t filled = 0;
        while (filled < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + filled, bytes->size() - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            filled += static_cast<std::size_t>(n);
        }
        bytes->resize(filled);
    }
    ::close(fd);
    return bytes;
}

bool is_jpeg(const std::vector<unsigned char>& bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

PixPtr decode_jpeg(const std::vector<unsigned char>& bytes) {
    const tjhandle handle = tjInitDecompress();
    if (handle == nullptr) return nullptr;
    PixPtr grey;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                            &subsampling, &colorspace) == 0 &&
        fits(width, height)) {
        grey.reset(pixCreate(width, height, 8));
        // Leptonica keeps 8-bit pixels in 32-bit words in big-endian order; TurboJPEG writes
        // bytes in order, so the rows are written plainly and the words swapped afterwards.
        if (grey != nullptr && tjDecompress2(handle, bytes.data(), static_cast<unsigned long>(bytes.size()),
                                             reinterpret_cast<unsigned char*>(pixGetData(grey.get())), width,
                                             pixGetWpl(grey.get()) * 4, height, TJPF_GRAY, TJFLAG_LIMITSCANS) == 0) {
            pixEndianByteSwap(grey.get());
        } else {
            grey.reset();
        }
    }
    tjDestroy(handle);
    return grey;
}

PixPtr decode_other(const std::vector<unsigned char>& bytes) {
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormapped = 0;
    if (pixReadHeaderMem(bytes.data(), bytes.size(), &format, &width, &height, &bits, &samples, &colormapped) != 0 ||
        !fits(width, height)) {
        return nullptr;
    }
    PixPtr decoded(pixReadMem(bytes.data(), bytes.size()));
    if (decoded == nullptr || !fits(pixGetWidth(decoded.get()), pixGetHeight(decoded.get()))) return nullptr;
    if (pixGetDepth(decoded.get()) == 8 && pixGetColormap(decoded.get()) == nullptr) return decoded;
    return PixPtr(pixConvertTo8(decoded.get(), 0));
}

}  // namespace

void PixDeleter::operator()(Pix* pix) const noexcept {
    pixDestroy(&pix);
}

std::expected<PixPtr, WorkerFailure> load_grey_image(const std::string& path) {
    // Leptonica reports unreadable files on standard error; the response line says it instead.
    setMsgSeverity(L_SEVERITY_NONE);
    const auto bytes = read_regular_file(path);
    if (!bytes || bytes->empty()) return std::unexpected(WorkerFailure::image_load(path));
    PixPtr grey = is_jpeg(*bytes) ? decode_jpeg(*bytes) : decode_other(*bytes);
    if (grey == nullptr) return std::unexpected(WorkerFailure::image_load(path));
    return grey;
}

}  // namespace vantorel::ocr
