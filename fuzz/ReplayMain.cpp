// Runs a fuzz target over the files of its seed corpus (and any crash files given), in the normal
// build, so the tests replay every input that ever mattered without libFuzzer or clang.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

// A seed is small by design; a larger file here is a mistake, not an input.
constexpr std::uintmax_t kMaxInputBytes = 4 * 1024 * 1024;

bool replay(const std::filesystem::path &file)
{
    if (std::filesystem::file_size(file) > kMaxInputBytes) {
        std::fprintf(stderr, "%s: larger than %ju bytes\n", file.c_str(), kMaxInputBytes);
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int inputs = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto &entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) {
                    ok = replay(entry.path()) && ok;
                    ++inputs;
                }
            }
        } else {
            ok = replay(path) && ok;
            ++inputs;
        }
    }
    std::printf("%d inputs replayed\n", inputs);
    // A corpus that went missing would pass silently.
    return ok && inputs > 0 ? 0 : 1;
}
