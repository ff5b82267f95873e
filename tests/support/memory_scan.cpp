/*
 * Searches the process's own writable memory for secrets that are held only in masked form. The
 * writable mappings are listed from /proc/self/maps, each is read in overlapping chunks through
 * /proc/self/mem into a separately mapped buffer, and an index keyed on two bytes picks the
 * needles worth comparing at each position. Memory is masked as it is compared, so a hit means the
 * clear bytes were there, while the needles' own masked bytes are not taken for the secret.
 */
#include "memory_scan.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace halvorn::testing {
namespace {

// A half-open address range: `end` is the first address past the mapping. The name stays empty for
// anonymous memory.
struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::string name;
};

std::vector<Mapping> writableMappings() {
    std::vector<Mapping> out;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode;
        fields >> range >> perms >> offset >> device >> inode;
        // Permissions read like "rw-p", so the second character tells whether the mapping is
        // writable.
        if (perms.size() < 2 || perms[1] != 'w') continue;
        Mapping m;
        const auto dash = range.find('-');
        m.start = std::stoull(range.substr(0, dash), nullptr, 16);
        m.end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // Reads the rest of the line, so a path containing spaces stays whole.
        std::getline(fields >> std::ws, m.name);
        // The kernel's own pages: not readable through /proc/self/mem.
        if (m.name == "[vvar]" || m.name == "[vsyscall]") continue;
        out.push_back(std::move(m));
    }
    return out;
}

// Needles by their first two masked bytes, so a region is read once whatever their number.
class NeedleIndex {
  public:
    explicit NeedleIndex(const std::vector<MaskedNeedle>& needles) : needles_(needles) {
        for (std::size_t i = 0; i < needles.size(); ++i) {
            const auto& m = needles[i].masked();
            // The prefix needs two bytes, and a very short needle would match unrelated memory by
            // chance.
            if (m.size() < 8) throw std::invalid_argument("needle shorter than 8 bytes");
            byPrefix_[prefix(m[0], m[1])].push_back(i);
            longest_ = std::max(longest_, m.size());
        }
    }

    std::size_t longest() const { return longest_; }

    // Masks the two bytes read from memory, as the needles are.
    static std::size_t prefix(std::uint8_t maskedFirst, std::uint8_t maskedSecond) {
        // Gives 0 to 65535, one value for each bucket: 0x12 then 0x34 becomes 0x3412.
        return std::size_t{maskedFirst} | std::size_t{maskedSecond} << 8;
    }

    // Calls hit(needle index, offset) for every needle that starts at an offset below
    // `starts` of `data`, which holds `size` bytes.
    template <class F>
    void search(const std::uint8_t* data, std::size_t size, std::size_t starts, F&& hit) const {
        // The second condition keeps the read of data[p + 1] inside the data.
        for (std::size_t p = 0; p < starts && p + 1 < size; ++p) {
            const auto& candidates =
                byPrefix_[prefix(static_cast<std::uint8_t>(data[p] ^ kNeedleMask),
                                 static_cast<std::uint8_t>(data[p + 1] ^ kNeedleMask))];
            for (std::size_t i : candidates) {
                const auto& m = needles_[i].masked();
                if (p + m.size() > size) continue;
                // The bucket already proves that the first two bytes match, so comparing starts at
                // the third.
                std::size_t k = 2;
                while (k < m.size() && static_cast<std::uint8_t>(data[p + k] ^ kNeedleMask) == m[k])
                    ++k;
                if (k == m.size()) hit(i, p);
            }
        }
    }

  private:
    // Held by reference, so the vector must outlive the index and stay unchanged: the buckets
    // store positions in it.
    const std::vector<MaskedNeedle>& needles_;
    std::vector<std::vector<std::size_t>> byPrefix_ = std::vector<std::vector<std::size_t>>(65536);
    std::size_t longest_ = 0;
};

// The buffer memory is read into, mapped on its own so that it can be left out.
class ScratchBuffer {
  public:
    explicit ScratchBuffer(std::size_t size) : size_(size) {
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("cannot map the scan buffer");
        data_ = static_cast<std::uint8_t*>(p);
    }
    ~ScratchBuffer() { munmap(data_, size_); }
    // A copy would unmap the same pages a second time.
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Scanning the buffer itself would report secrets just read into it as further hits.
    bool overlaps(const Mapping& m) const {
        const auto start = reinterpret_cast<std::uintptr_t>(data_);
        return m.start < start + size_ && start < m.end;
    }

  private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace

MaskedNeedle MaskedNeedle::fromSecret(std::string label, std::span<const std::uint8_t> secret) {
    MaskedNeedle n;
    n.label_ = std::move(label);
    n.masked_.resize(secret.size());
    for (std::size_t i = 0; i < secret.size(); ++i)
        n.masked_[i] = static_cast<std::uint8_t>(secret[i] ^ kNeedleMask);
    return n;
}

// The bytes must already be XORed with kNeedleMask; nothing here checks it.
MaskedNeedle MaskedNeedle::fromMasked(std::string label, std::vector<std::uint8_t> masked) {
    MaskedNeedle n;
    n.label_ = std::move(label);
    n.masked_ = std::move(masked);
    return n;
}

std::vector<MemoryHit> findInWritableMemory(const std::vector<MaskedNeedle>& needles) {
    std::vector<MemoryHit> hits;
    // Without needles the longest length would be 0, and the subtraction below would wrap around.
    if (needles.empty()) return hits;
    const NeedleIndex index(needles);
    constexpr std::size_t kChunk = 1 << 20;
    // Lets a needle that starts on a chunk's last byte be read whole. With a longest needle of 32
    // bytes the overlap is 31, so one starting at offset 1048575 ends exactly at the end of the
    // buffer.
    const std::size_t overlap = index.longest() - 1;
    const ScratchBuffer buffer(kChunk + overlap);
    // Everything allocated while reading is allocated here, before the mappings are listed.
    hits.reserve(64);

    const int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open /proc/self/mem");
    for (const Mapping& m : writableMappings()) {
        if (buffer.overlaps(m)) continue;
        for (std::uintptr_t at = m.start; at < m.end; at += kChunk) {
            const std::size_t want = std::min<std::uintptr_t>(kChunk + overlap, m.end - at);
            // In this file the offset is the virtual address itself.
            const ssize_t got = pread(fd, buffer.data(), want, static_cast<off_t>(at));
            if (got <= 0) break;  // a mapping the kernel does not let us read
            const auto size = static_cast<std::size_t>(got);
            // Starts inside the overlap are left to the next chunk, which begins there, so no hit
            // is reported twice.
            index.search(buffer.data(), size, std::min(size, kChunk),
                         [&](std::size_t i, std::size_t p) {
                             hits.push_back({needles[i].label(), at + p, m.name});
                         });
        }
    }
    close(fd);
    // Nothing of what was read stays behind.
    explicit_bzero(buffer.data(), buffer.size());
    return hits;
}

// Writes one line for each hit, such as "ML-KEM z at 0x5581a0 in [heap]".
std::string describe(const std::vector<MemoryHit>& hits) {
    std::string out;
    for (const MemoryHit& h : hits) {
        char address[32];
        std::snprintf(address, sizeof address, "%#llx", static_cast<unsigned long long>(h.address));
        out += h.needle + " at " + address + " in " +
               (h.mapping.empty() ? "anonymous memory" : h.mapping) + "\n";
    }
    return out;
}

// GCC announces AddressSanitizer with a macro and Clang through __has_feature, which must be
// tested for existence before it is used.
bool memoryScanSupported() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

}  // namespace halvorn::testing
