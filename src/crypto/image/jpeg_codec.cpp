// JPEG in and out through libjpeg's own API rather than the TurboJPEG wrapper: it lets us see
// that every row was really written (TurboJPEG 2.1 keeps reporting a warning after a later
// fatal error), stop a file at our scan budget, cap the decoder's memory, and stream rows
// from the decoder straight into the encoder.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <sys/mman.h>

#include "crypto/errors.h"
#include "crypto/image/image_codecs.h"

namespace halvorn::image {
namespace {

// ------------------------------------------------------------------ errors

// libjpeg reports a fatal error through error_exit, which must not return. It jumps back to
// the step that was running; only C frames of libjpeg and trivially destructible locals of
// ours lie in between (see guarded).
struct JpegErrors {
    jpeg_error_mgr manager;  // first, so a pointer to it is a pointer to the whole
    std::jmp_buf jump;
    bool decoderFailed;
};

[[noreturn]] void jumpOut(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    errors->decoderFailed = info->is_decompressor != 0;
    std::longjmp(errors->jump, 1);
}

// Warnings (truncated or slightly corrupt data) are not failures by themselves: what counts
// is whether every row was written. Nothing is ever printed.
void countWarning(j_common_ptr info, int level) {
    if (level < 0) ++info->err->num_warnings;
}
void stayQuiet(j_common_ptr) {}

void initErrors(JpegErrors& errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpOut;
    errors.manager.emit_message = countWarning;
    errors.manager.output_message = stayQuiet;
    errors.decoderFailed = false;
}

// Runs `step`, which calls libjpeg; returns false if libjpeg gave up. The step must not hold
// objects with destructors while it calls libjpeg: the jump back skips them.
template <typename Step>
bool guarded(JpegErrors& errors, Step&& step) {
    if (setjmp(errors.jump) != 0) return false;
    step();
    return true;
}

PQCryptoError failureOf(const JpegErrors& errors) {
    return errors.decoderFailed ? PQCryptoError::invalidImageData()
                                : PQCryptoError::metadataStripFailed();
}

// The objects are zeroed until created; destroying one that was never created is a no-op.
struct Decompressor {
    explicit Decompressor(JpegErrors& errors) { info.err = &errors.manager; }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    jpeg_decompress_struct info{};
};

struct Compressor {
    explicit Compressor(JpegErrors& errors) { info.err = &errors.manager; }
    ~Compressor() { jpeg_destroy_compress(&info); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    jpeg_compress_struct info{};
};

// ------------------------------------------------------------------ output

// One chunk of output. The small ones come from the heap, which reuses pages it already has
// (a fresh page costs a fault). The largest are mapped straight from the system, so that each
// goes back the moment it is released: glibc keeps freed blocks below its moving mapping
// threshold for reuse, and a big output gathered into one buffer must not stay held twice.
class OutputChunk {
  public:
    explicit OutputChunk(std::size_t size) : size_(size) {
        if (size < kLargestOutputChunk) {
            heap_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
            data_ = heap_.get();
            return;
        }
        // Populated at once: one call is far cheaper than a fault per page.
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p != MAP_FAILED) data_ = static_cast<std::uint8_t*>(p);
    }
    ~OutputChunk() { release(); }
    OutputChunk(OutputChunk&& other) noexcept
        : used(other.used),
          heap_(std::move(other.heap_)),
          data_(std::exchange(other.data_, nullptr)),
          size_(other.size_) {}
    OutputChunk& operator=(OutputChunk&&) = delete;
    OutputChunk(const OutputChunk&) = delete;
    OutputChunk& operator=(const OutputChunk&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    void release() {
        if (data_ && !heap_) munmap(data_, size_);
        heap_.reset();
        data_ = nullptr;
    }

    std::size_t used = 0;  // bytes libjpeg wrote into it

  private:
    std::unique_ptr<std::uint8_t[]> heap_;
    std::uint8_t* data_ = nullptr;
    std::size_t size_;
};

// A libjpeg destination writing into chunks that grow from 64 KiB to kLargestOutputChunk, up
// to a limit. Nothing is copied while the output grows, and nothing beyond the limit the
// budget granted is ever allocated. While take() gathers the output, each chunk is released
// as soon as it is copied, so at most the small chunks and one large one are held twice.
class ChunkedOutput {
  public:
    explicit ChunkedOutput(std::size_t limit) : limit_(limit) {
        manager_.init_destination = &ChunkedOutput::start;
        manager_.empty_output_buffer = &ChunkedOutput::grow;
        manager_.term_destination = &ChunkedOutput::finish;
    }
    ChunkedOutput(const ChunkedOutput&) = delete;
    ChunkedOutput& operator=(const ChunkedOutput&) = delete;

    // After jpeg_create_compress, which clears the destination.
    void attach(jpeg_compress_struct& info) {
        info.dest = &manager_;
        info.client_data = this;
    }

    Bytes take() {
        Bytes out;
        out.reserve(written_);
        for (OutputChunk& chunk : chunks_) {
            out.insert(out.end(), chunk.data(), chunk.data() + chunk.used);
            chunk.release();
        }
        chunks_.clear();
        return out;
    }

  private:
    static constexpr std::size_t kFirstChunk = 64u << 10;

    static ChunkedOutput& of(j_compress_ptr info) {
        return *static_cast<ChunkedOutput*>(info->client_data);
    }

    // Exceptions must not cross libjpeg's C frames: failure is reported, then raised there.
    bool addChunk() noexcept {
        if (allocated_ >= limit_) return false;
        const std::size_t wanted = chunks_.empty()
                                       ? kFirstChunk
                                       : std::min(chunks_.back().size() * 2, kLargestOutputChunk);
        const std::size_t size = std::min(wanted, limit_ - allocated_);
        try {
            OutputChunk chunk(size);
            if (!chunk.data()) return false;
            chunks_.push_back(std::move(chunk));
        } catch (const std::bad_alloc&) {
            return false;
        }
        allocated_ += size;
        manager_.next_output_byte = chunks_.back().data();
        manager_.free_in_buffer = size;
        return true;
    }

    static void start(j_compress_ptr info) {
        if (!of(info).addChunk()) jumpOut(reinterpret_cast<j_common_ptr>(info));
    }

    // Called when the current chunk is full.
    static boolean grow(j_compress_ptr info) {
        ChunkedOutput& self = of(info);
        self.chunks_.back().used = self.chunks_.back().size();
        if (!self.addChunk()) jumpOut(reinterpret_cast<j_common_ptr>(info));
        return TRUE;
    }

    static void finish(j_compress_ptr info) {
        ChunkedOutput& self = of(info);
        self.chunks_.back().used = self.chunks_.back().size() - self.manager_.free_in_buffer;
        self.written_ = self.allocated_ - self.manager_.free_in_buffer;
    }

    jpeg_destination_mgr manager_{};
    std::vector<OutputChunk> chunks_;
    std::size_t allocated_ = 0;
    std::size_t written_ = 0;
    std::size_t limit_;
};

// ------------------------------------------------------------------ encoder

// Rows handed to libjpeg per call.
constexpr JDIMENSION kBandRows = 16;

// TurboJPEG's settings for quality 88: 4:2:0 YCbCr (or grey), a JFIF header, standard
// Huffman tables, the fast integer DCT. Only what the format needs is written: nothing of the
// source reaches the encoder but its pixels.
void configure(jpeg_compress_struct& info, JDIMENSION width, JDIMENSION height,
               PixelFormat format) {
    info.image_width = width;
    info.image_height = height;
    switch (format) {
        case PixelFormat::grey:
            info.input_components = 1;
            info.in_color_space = JCS_GRAYSCALE;
            break;
        case PixelFormat::rgb:
            info.input_components = 3;
            info.in_color_space = JCS_RGB;
            break;
        case PixelFormat::rgbx:
            info.input_components = 4;
            info.in_color_space = JCS_EXT_RGBX;
            break;
    }
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kJpegQuality, TRUE);
    info.dct_method = JDCT_IFAST;
}

// ------------------------------------------------------------------ planning a decode

// A progressive file may repeat scans to burn CPU: every scan is a pass over the blocks of
// its components, whether or not it carries data. So the scans are bounded by count and by
// the blocks they visit together, which ties the count to the image size. 64 million visits
// take well under a second; a 100-megapixel progressive photo with the usual ten scans makes
// about 12 million.
constexpr std::uint64_t kMaxScans = 500;
constexpr std::uint64_t kMaxScanBlockVisits = 64'000'000;

// Huffman coding spends at least one bit per block in a complete scan (a DC difference, or an
// end of block). Scan data under half a bit per block cannot be the image the header
// declares, only a pretext to paint gigapixels of grey. Arithmetic coding can legitimately go
// below that, so it is only held to the budgets.
constexpr std::uint64_t kMinBlocksPerEntropyByte = 16;

std::uint64_t blocksOf(const jpeg_component_info& component) {
    return std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
}

std::uint64_t blocksOfComponent(const jpeg_decompress_struct& info, int id) {
    for (int i = 0; i < info.num_components; ++i) {
        if (info.comp_info[i].component_id == id) return blocksOf(info.comp_info[i]);
    }
    return 0;  // libjpeg refuses the scan itself
}

struct ScanWork {
    std::uint64_t scans = 0;
    std::uint64_t blockVisits = 0;
    std::uint64_t entropyBytes = 0;
};

std::size_t findByte(ByteView data, std::size_t from, std::uint8_t value) {
    if (from >= data.size()) return data.size();
    const void* hit = std::memchr(data.data() + from, value, data.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data())
               : data.size();
}

// The end of the entropy-coded data starting at `pos`: the next marker that is neither a
// stuffed zero nor a restart marker.
std::size_t skipEntropyData(ByteView data, std::size_t pos) {
    for (;;) {
        const std::size_t ff = findByte(data, pos, 0xFF);
        std::size_t next = ff + 1;
        while (next < data.size() && data[next] == 0xFF) ++next;
        if (next >= data.size()) return data.size();
        const std::uint8_t code = data[next];
        if (code != 0x00 && (code < 0xD0 || code > 0xD7)) return next - 1;
        pos = next + 1;
    }
}

// Walks the file's markers as libjpeg's reader does (segments by their length, scan data up
// to the next marker, stray bytes skipped) and adds up what its scans will cost, before the
// first one is decoded. A single-scan file is decoded from its first scan alone.
ScanWork walkScans(ByteView data, const jpeg_decompress_struct& info, bool singleScan) {
    ScanWork work;
    std::size_t pos = 2;  // past SOI
    while (pos < data.size()) {
        if (data[pos] != 0xFF) {
            pos = findByte(data, pos, 0xFF);
            continue;
        }
        while (pos + 1 < data.size() && data[pos + 1] == 0xFF) ++pos;
        if (pos + 1 >= data.size()) break;
        const std::uint8_t marker = data[pos + 1];
        pos += 2;
        if (marker == 0xD9) break;  // EOI
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (pos + 2 > data.size()) break;
        const std::size_t length = (std::size_t{data[pos]} << 8) | data[pos + 1];
        if (length < 2) break;
        const std::size_t end = pos + length;
        if (marker == 0xDA) {
            ++work.scans;
            if (pos + 2 < data.size()) {
                const std::size_t count = data[pos + 2];
                for (std::size_t i = 0; i < count && pos + 3 + 2 * i < data.size(); ++i) {
                    work.blockVisits += blocksOfComponent(info, data[pos + 3 + 2 * i]);
                }
            }
            const std::size_t start = std::min(end, data.size());
            pos = skipEntropyData(data, start);
            work.entropyBytes += pos - start;
            if (singleScan) break;
            continue;
        }
        pos = end;
    }
    return work;
}

// Working memory of libjpeg's decoder for this image: sample rows of an iMCU row with context
// above and below for each component, upsampling and colour-conversion rows, tables, and for
// a file with several scans, the whole image's coefficients (64 two-byte values per block,
// padded to whole MCUs). Generous on the rows, exact on the coefficients.
std::uint64_t decoderWorkingBytes(const jpeg_decompress_struct& info, bool multiScan) {
    std::uint64_t bytes = 1u << 20;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& c = info.comp_info[i];
        const std::uint64_t h = static_cast<std::uint64_t>(c.h_samp_factor);
        const std::uint64_t v = static_cast<std::uint64_t>(c.v_samp_factor);
        const std::uint64_t across = (c.width_in_blocks + h - 1) / h * h;
        const std::uint64_t down = (c.height_in_blocks + v - 1) / v * v;
        if (multiScan) bytes += across * down * DCTSIZE2 * sizeof(JCOEF);
        bytes += across * DCTSIZE * v * DCTSIZE * 4;
    }
    bytes += std::uint64_t{info.image_width} * static_cast<std::uint64_t>(info.num_components) *
             static_cast<std::uint64_t>(info.max_v_samp_factor) * DCTSIZE * 4;
    return bytes;
}

// libjpeg's progress hook runs before each scan and each output row: the scan budget is
// checked again against what libjpeg itself reads, in case it sees a scan the walk did not.
struct ScanBudget {
    jpeg_progress_mgr manager;  // first, so a pointer to it is a pointer to the whole
    int lastScan;
    std::uint64_t visits;
};

void checkScanBudget(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* budget = reinterpret_cast<ScanBudget*>(common->progress);
    if (info->input_scan_number == budget->lastScan) return;
    budget->lastScan = info->input_scan_number;
    for (int i = 0; i < info->comps_in_scan; ++i) {
        if (info->cur_comp_info[i]) budget->visits += blocksOf(*info->cur_comp_info[i]);
    }
    if (static_cast<std::uint64_t>(budget->lastScan) > kMaxScans ||
        budget->visits > kMaxScanBlockVisits) {
        jumpOut(common);
    }
}

// ------------------------------------------------------------------ CMYK

inline std::uint8_t mul255(unsigned a, unsigned b) {
    return static_cast<std::uint8_t>((a * b + 127) / 255);
}

// Photoshop writes CMYK with every channel inverted (255 = no ink) and marks such files with
// an APP14 "Adobe" segment; libjpeg-based writers add that segment to all CMYK output too.
// Absent the segment the values are plain ink amounts. Naive conversion without a colour
// profile: the ICC profile that would do better is exactly the kind of source property that
// must not travel, and a photo attachment needs no more. Works in place: the CMYK pixel
// becomes RGBX.
void cmykToRgbx(std::uint8_t* p, std::size_t count, bool adobeInverted) {
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!adobeInverted) {
            c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        }
        // Now 255 means no ink: R = (1 - C)(1 - K) and so on.
        p[0] = mul255(c, k);
        p[1] = mul255(m, k);
        p[2] = mul255(y, k);
        p[3] = 0xFF;
    }
}

// Reads every row from the decoder into the encoder, a band at a time. False unless all rows
// were written.
bool pumpRows(jpeg_decompress_struct& decoder, jpeg_compress_struct& encoder, std::uint8_t* band,
              std::size_t stride, bool cmyk, bool adobeInverted) {
    JSAMPROW rows[kBandRows];
    for (JDIMENSION i = 0; i < kBandRows; ++i) rows[i] = band + i * stride;
    while (decoder.output_scanline < decoder.output_height) {
        const JDIMENSION wanted =
            std::min(kBandRows, decoder.output_height - decoder.output_scanline);
        JDIMENSION got = 0;
        while (got < wanted) {
            const JDIMENSION read = jpeg_read_scanlines(&decoder, rows + got, wanted - got);
            if (read == 0) return false;  // only a suspending source stops short
            got += read;
        }
        if (cmyk) cmykToRgbx(band, std::size_t{decoder.output_width} * got, adobeInverted);
        if (jpeg_write_scanlines(&encoder, rows, got) != got) return false;
    }
    return decoder.output_scanline == decoder.output_height &&
           encoder.next_scanline == encoder.image_height;
}

}  // namespace

Bytes transcodeJpeg(ByteView data) {
    JpegErrors errors;
    initErrors(errors);
    ScanBudget scanBudget{};
    scanBudget.manager.progress_monitor = checkScanBudget;

    std::unique_ptr<ChunkedOutput> output;
    {
        Decompressor decoder(errors);
        jpeg_decompress_struct& d = decoder.info;
        int header = 0;
        if (!guarded(errors,
                     [&] {
                         jpeg_create_decompress(&d);
                         jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
                         header = jpeg_read_header(&d, TRUE);
                     }) ||
            header != JPEG_HEADER_OK) {
            throw PQCryptoError::invalidImageData();
        }
        requireAcceptableSize(d.image_width, d.image_height);

        PixelFormat format = PixelFormat::rgb;
        bool cmyk = false;
        switch (d.jpeg_color_space) {
            case JCS_GRAYSCALE:
                d.out_color_space = JCS_GRAYSCALE;
                format = PixelFormat::grey;
                break;
            case JCS_YCbCr:
            case JCS_RGB:
                d.out_color_space = JCS_RGB;
                break;
            case JCS_CMYK:
            case JCS_YCCK:
                // libjpeg cannot turn CMYK into RGB; we do, a band at a time.
                d.out_color_space = JCS_CMYK;
                format = PixelFormat::rgbx;
                cmyk = true;
                break;
            default:
                throw PQCryptoError::invalidImageData();
        }

        const bool multiScan = jpeg_has_multiple_scans(&d) != 0;
        PeakEstimate estimate;
        estimate.input = data.size();
        estimate.decoder = decoderWorkingBytes(d, multiScan);
        estimate.encoder = encoderWorkingBytes(d.image_width);
        estimate.output =
            outputAllowance(d.image_width, d.image_height, format == PixelFormat::grey);
        output = std::make_unique<ChunkedOutput>(requireWithinBudget(estimate));

        const ScanWork work = walkScans(data, d, !multiScan);
        std::uint64_t blocks = 0;
        for (int i = 0; i < d.num_components; ++i) blocks += blocksOf(d.comp_info[i]);
        if (work.scans > kMaxScans || work.blockVisits > kMaxScanBlockVisits ||
            (!d.arith_code && work.entropyBytes * kMinBlocksPerEntropyByte < blocks)) {
            throw PQCryptoError::invalidImageData();
        }
        // libjpeg refuses coefficient arrays beyond this itself: a second line of defence.
        d.mem->max_memory_to_use = static_cast<long>(estimate.decoder);
        d.progress = &scanBudget.manager;
        const bool adobeInverted = d.saw_Adobe_marker != 0;

        if (!guarded(errors, [&] { jpeg_start_decompress(&d); })) {
            throw PQCryptoError::invalidImageData();
        }
        if (d.output_width != d.image_width || d.output_height != d.image_height ||
            d.output_components != static_cast<int>(bytesPerPixel(format))) {
            throw PQCryptoError::invalidImageData();
        }
        const std::size_t stride = std::size_t{d.output_width} * bytesPerPixel(format);
        const auto band = std::make_unique<std::uint8_t[]>(stride * kBandRows);

        Compressor encoder(errors);
        jpeg_compress_struct& c = encoder.info;
        bool complete = false;
        if (!guarded(errors, [&] {
                jpeg_create_compress(&c);
                output->attach(c);
                configure(c, d.output_width, d.output_height, format);
                jpeg_start_compress(&c, TRUE);
                complete = pumpRows(d, c, band.get(), stride, cmyk, adobeInverted);
                if (complete) jpeg_finish_compress(&c);
            })) {
            throw failureOf(errors);
        }
        // A decode that did not write every row is a failure, whatever was reported.
        if (!complete) throw PQCryptoError::invalidImageData();
    }  // the decoder's and encoder's memory goes before the output is gathered
    try {
        return output->take();
    } catch (const std::bad_alloc&) {
        throw PQCryptoError::metadataStripFailed();
    }
}

Bytes encodeJpeg(DecodedImage image) {
    if (!image.pixels || image.width <= 0 || image.height <= 0) {
        throw PQCryptoError::metadataStripFailed();
    }
    JpegErrors errors;
    initErrors(errors);
    ChunkedOutput output(image.outputLimit);
    {
        Compressor encoder(errors);
        jpeg_compress_struct& c = encoder.info;
        const auto height = static_cast<JDIMENSION>(image.height);
        const std::size_t stride =
            static_cast<std::size_t>(image.width) * bytesPerPixel(image.format);
        std::uint8_t* const pixels = image.pixels.get();
        bool complete = false;
        if (!guarded(errors,
                     [&] {
                         jpeg_create_compress(&c);
                         output.attach(c);
                         configure(c, static_cast<JDIMENSION>(image.width), height, image.format);
                         jpeg_start_compress(&c, TRUE);
                         JSAMPROW rows[kBandRows];
                         while (c.next_scanline < height) {
                             const JDIMENSION count = std::min(kBandRows, height - c.next_scanline);
                             for (JDIMENSION i = 0; i < count; ++i) {
                                 rows[i] = pixels + (std::size_t{c.next_scanline} + i) * stride;
                             }
                             if (jpeg_write_scanlines(&c, rows, count) != count) return;
                         }
                         jpeg_finish_compress(&c);
                         complete = true;
                     }) ||
            !complete) {
            throw PQCryptoError::metadataStripFailed();
        }
    }
    image.pixels.reset();  // before the output is gathered into one buffer
    try {
        return output.take();
    } catch (const std::bad_alloc&) {
        throw PQCryptoError::metadataStripFailed();
    }
}

}  // namespace halvorn::image
