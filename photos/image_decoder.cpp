#include "photos/image_decoder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <lcms2.h>
#include <png.h>

#include "base/small_file.hpp"

namespace talvorin {

namespace {

// libjpeg's and libpng's working memory for one picture (a progressive JPEG keeps all its
// coefficients): past it the decoder refuses the picture instead of growing.
constexpr long kDecoderMemoryMost = 40L << 20;

// sRGB encoding to linear light and back.
struct SrgbTables {
  std::array<float, 256> toLinear{};
  static constexpr int kSteps = 16384;
  std::array<std::uint8_t, kSteps + 1> fromLinear{};

  SrgbTables() {
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      toLinear[static_cast<std::size_t>(i)] =
          static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    for (int i = 0; i <= kSteps; ++i) {
      const double l = static_cast<double>(i) / kSteps;
      const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
      fromLinear[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::clamp(std::lround(c * 255.0), 0L, 255L));
    }
  }
  std::uint8_t encode(float linear) const {
    const float l = std::clamp(linear, 0.0f, 1.0f);
    return fromLinear[static_cast<std::size_t>(std::lround(l * kSteps))];
  }
};

const SrgbTables& srgb() {
  static const SrgbTables tables;
  return tables;
}

// The luminance of an sRGB colour (Rec. 709 weights in linear light), encoded again as sRGB.
std::uint8_t greyOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const SrgbTables& t = srgb();
  return t.encode(0.2126f * t.toLinear[r] + 0.7152f * t.toLinear[g] + 0.0722f * t.toLinear[b]);
}

// Over white paper: a colour of opacity a (0..255) in linear light.
float overWhite(float linear, std::uint8_t alpha) {
  const float a = static_cast<float>(alpha) / 255.0f;
  return a * linear + (1.0f - a);
}

void checkSize(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) throw ImageError("The picture has no pixels.");
  if (width > kImageMostSide || height > kImageMostSide || width * height > kImageMostPixels) {
    throw ImageError("The picture is " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, more than can be used (at most " + std::to_string(kImageMostSide) +
                     " pixels a side and " + std::to_string(kImageMostPixels / 1'000'000) +
                     " megapixels); save a smaller copy and choose that.");
  }
}

// An embedded colour profile turned into a transform of its RGB to sRGB; none when the profile
// is missing, not RGB or unreadable (the picture is then taken as sRGB, as viewers do).
class ProfileTransform {
 public:
  ProfileTransform(const void* profile, std::size_t size) {
    if (profile == nullptr || size == 0) return;
    cmsSetLogErrorHandler(nullptr);
    cmsHPROFILE in = cmsOpenProfileFromMem(profile, static_cast<cmsUInt32Number>(size));
    if (in == nullptr) return;
    if (cmsGetColorSpace(in) == cmsSigRgbData) {
      cmsHPROFILE out = cmsCreate_sRGBProfile();
      if (out != nullptr) {
        transform_ = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(out);
      }
    }
    cmsCloseProfile(in);
  }
  ~ProfileTransform() {
    if (transform_ != nullptr) cmsDeleteTransform(transform_);
  }
  ProfileTransform(const ProfileTransform&) = delete;
  ProfileTransform& operator=(const ProfileTransform&) = delete;

  // Turns `count` RGB pixels (packed, `step` bytes apart) into sRGB in place.
  void apply(std::uint8_t* pixels, std::size_t count, std::size_t step, std::vector<std::uint8_t>& scratch) const {
    if (transform_ == nullptr) return;
    scratch.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i) std::memcpy(&scratch[i * 3], pixels + i * step, 3);
    cmsDoTransform(transform_, scratch.data(), scratch.data(), static_cast<cmsUInt32Number>(count));
    for (std::size_t i = 0; i < count; ++i) std::memcpy(pixels + i * step, &scratch[i * 3], 3);
  }

 private:
  cmsHTRANSFORM transform_ = nullptr;
};

// ---- JPEG ----

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegFail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings that mean pixels are missing or wrong end the decoding like errors: a picture cut
// short would otherwise come out with grey where its end was.
void jpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
      jpegFail(cinfo);
    default:
      return;
  }
}

// Everything one JPEG decoding owns, so that a jump out of libjpeg leaves nothing behind.
struct JpegJob {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  bool created = false;
  JOCTET* icc = nullptr;
  unsigned iccSize = 0;
  int orientation = 1;
  bool cmyk = false;
  std::unique_ptr<ProfileTransform> profile;
  std::vector<std::uint8_t> scratch;
  GreyImage out;
  std::string failure;

  ~JpegJob() {
    if (created) jpeg_destroy_decompress(&cinfo);
    std::free(icc);
  }
};

// The steps that call libjpeg, each of which may jump back here; only `job` holds objects.
bool runJpeg(JpegJob& job, const std::string_view bytes, const ImageTarget& target) {
  job.cinfo.err = jpeg_std_error(&job.err.mgr);
  job.err.mgr.error_exit = jpegFail;
  job.err.mgr.emit_message = jpegMessage;
  if (setjmp(job.err.jump) != 0) {
    job.failure = job.err.message;
    return false;
  }
  jpeg_create_decompress(&job.cinfo);
  job.created = true;
  job.cinfo.mem->max_memory_to_use = kDecoderMemoryMost;
  jpeg_mem_src(&job.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&job.cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&job.cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&job.cinfo, TRUE);

  checkSize(job.cinfo.image_width, job.cinfo.image_height);
  if (job.cinfo.jpeg_color_space == JCS_CMYK || job.cinfo.jpeg_color_space == JCS_YCCK) {
    job.cmyk = true;
    return false;
  }
  for (jpeg_saved_marker_ptr m = job.cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      job.orientation = exifOrientation(
          std::string_view(reinterpret_cast<const char*>(m->data) + 6, m->data_length - 6));
      break;
    }
  }
  const bool grey = job.cinfo.jpeg_color_space == JCS_GRAYSCALE;
  job.cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  if (!grey && jpeg_read_icc_profile(&job.cinfo, &job.icc, &job.iccSize)) {
    job.profile = std::make_unique<ProfileTransform>(job.icc, job.iccSize);
  }

  // The smallest of libjpeg's scalings (n/8) that still covers the target: the DCT does most
  // of the reduction at a fraction of the cost and memory, the filter the rest.
  int wantW = 0, wantH = 0;
  targetSize(static_cast<int>(job.cinfo.image_width), static_cast<int>(job.cinfo.image_height), target, wantW, wantH);
  job.cinfo.scale_denom = 8;
  for (unsigned n = 1; n <= 8; ++n) {
    job.cinfo.scale_num = n;
    jpeg_calc_output_dimensions(&job.cinfo);
    if (static_cast<int>(job.cinfo.output_width) >= wantW && static_cast<int>(job.cinfo.output_height) >= wantH) break;
  }
  job.cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&job.cinfo);

  const auto width = static_cast<std::size_t>(job.cinfo.output_width);
  const auto channels = static_cast<std::size_t>(job.cinfo.output_components);
  job.out.width = static_cast<int>(job.cinfo.output_width);
  job.out.height = static_cast<int>(job.cinfo.output_height);
  job.out.pixels.resize(width * job.cinfo.output_height);
  JSAMPARRAY row = (*job.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&job.cinfo), JPOOL_IMAGE,
                                                  static_cast<JDIMENSION>(width * channels), 1);
  while (job.cinfo.output_scanline < job.cinfo.output_height) {
    std::uint8_t* dest = job.out.pixels.data() + width * job.cinfo.output_scanline;
    if (jpeg_read_scanlines(&job.cinfo, row, 1) != 1) {
      std::snprintf(job.err.message, sizeof job.err.message, "%s", "Premature end of JPEG file");
      job.failure = job.err.message;
      return false;
    }
    const std::uint8_t* src = row[0];
    if (channels == 1) {
      std::memcpy(dest, src, width);
    } else {
      if (job.profile) job.profile->apply(row[0], width, 3, job.scratch);
      for (std::size_t x = 0; x < width; ++x) dest[x] = greyOf(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
    }
  }
  jpeg_finish_decompress(&job.cinfo);
  return true;
}

GreyImage decodeJpeg(std::string_view bytes, const ImageTarget& target, int& orientation) {
  JpegJob job;
  if (!runJpeg(job, bytes, target)) {
    if (job.cmyk) {
      throw ImageError("The JPEG holds CMYK colours (made for a printing press), which cannot be turned into grey "
                       "here; save it as an RGB or greyscale JPEG or as a PNG and choose that.");
    }
    throw ImageError("The JPEG cannot be read (" + job.failure + "): the file is cut short or damaged.");
  }
  orientation = job.orientation;
  return std::move(job.out);
}

// ---- PNG ----

struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string_view bytes;
  std::size_t at = 0;
  std::string failure;
  int orientation = 1;
  std::unique_ptr<ProfileTransform> profile;
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> whole;  // an interlaced picture, read all at once
  std::vector<std::uint8_t> scratch;
  std::vector<float> sums;
  GreyImage out;

  ~PngJob() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

[[noreturn]] void pngFail(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  job->failure = message;
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep data, png_size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (length > job->bytes.size() - job->at) png_error(png, "the file ends early");
  std::memcpy(data, job->bytes.data() + job->at, length);
  job->at += length;
}

// One row of 8-bit samples (1 to 4 channels) into linear grey over white, added to `sums` with
// `factor` source columns a sum.
void addPngRow(PngJob& job, std::uint8_t* src, std::size_t width, int channels, std::size_t factor) {
  const SrgbTables& t = srgb();
  const bool colour = channels >= 3;
  const bool alpha = channels == 2 || channels == 4;
  if (colour && job.profile) job.profile->apply(src, width, static_cast<std::size_t>(channels), job.scratch);
  const auto step = static_cast<std::size_t>(channels);
  for (std::size_t x = 0; x < width; ++x) {
    const std::uint8_t* p = src + x * step;
    float linear = colour ? 0.2126f * t.toLinear[p[0]] + 0.7152f * t.toLinear[p[1]] + 0.0722f * t.toLinear[p[2]]
                          : t.toLinear[p[0]];
    if (alpha) linear = overWhite(linear, p[step - 1]);
    job.sums[x / factor] += linear;
  }
}

bool runPng(PngJob& job, const ImageTarget& target) {
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, pngFail, pngWarning);
  if (job.png == nullptr) {
    job.failure = "out of memory";
    return false;
  }
  job.info = png_create_info_struct(job.png);
  if (job.info == nullptr) {
    job.failure = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(job.png)) != 0) return false;
  png_set_read_fn(job.png, &job, pngRead);
  png_set_chunk_malloc_max(job.png, 8u << 20);
  png_read_info(job.png, job.info);

  const png_uint_32 width = png_get_image_width(job.png, job.info);
  const png_uint_32 height = png_get_image_height(job.png, job.info);
  checkSize(width, height);
  const int colourType = png_get_color_type(job.png, job.info);

  png_bytep exif = nullptr;
  png_uint_32 exifSize = 0;
  if (png_get_eXIf_1(job.png, job.info, &exifSize, &exif) != 0 && exif != nullptr) {
    job.orientation = exifOrientation(std::string_view(reinterpret_cast<const char*>(exif), exifSize));
  }
  png_charp iccName = nullptr;
  int compression = 0;
  png_bytep icc = nullptr;
  png_uint_32 iccSize = 0;
  if ((colourType & PNG_COLOR_MASK_COLOR) != 0 &&
      png_get_iCCP(job.png, job.info, &iccName, &compression, &icc, &iccSize) != 0) {
    job.profile = std::make_unique<ProfileTransform>(icc, iccSize);
  }

  // Palettes, low bit depths and transparency become 8-bit samples with alpha; 16-bit ones
  // are scaled to 8.
  png_set_expand(job.png);
  png_set_scale_16(job.png);
  const int passes = png_set_interlace_handling(job.png);
  png_read_update_info(job.png, job.info);
  const int channels = png_get_channels(job.png, job.info);
  const std::size_t rowBytes = png_get_rowbytes(job.png, job.info);

  // Whole source rows and columns are averaged in squares of `factor` while the rows arrive,
  // so a large PNG never needs its full size in memory; the filter does the rest.
  int wantW = 0, wantH = 0;
  targetSize(static_cast<int>(width), static_cast<int>(height), target, wantW, wantH);
  const std::size_t factor = std::clamp<std::size_t>(std::min(width / static_cast<std::size_t>(wantW),
                                                              height / static_cast<std::size_t>(wantH)),
                                                     1, 8);
  const std::size_t outW = (width + factor - 1) / factor;
  const std::size_t outH = (height + factor - 1) / factor;
  job.out.width = static_cast<int>(outW);
  job.out.height = static_cast<int>(outH);
  job.out.pixels.resize(outW * outH);
  job.sums.assign(outW, 0.0f);
  job.row.resize(rowBytes);
  if (passes > 1) {
    if (static_cast<double>(rowBytes) * height > static_cast<double>(kDecoderMemoryMost)) {
      job.failure = "an interlaced PNG this large needs more memory than a photo may take; save it without "
                    "interlacing";
      return false;
    }
    job.whole.resize(rowBytes * height);
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height; ++y) png_read_row(job.png, job.whole.data() + rowBytes * y, nullptr);
    }
  }
  const SrgbTables& t = srgb();
  for (png_uint_32 y = 0; y < height; ++y) {
    std::uint8_t* src = job.row.data();
    if (passes > 1) {
      src = job.whole.data() + rowBytes * y;
    } else {
      png_read_row(job.png, src, nullptr);
    }
    addPngRow(job, src, width, channels, factor);
    const bool lastOfBand = (y + 1) % factor == 0 || y + 1 == height;
    if (lastOfBand) {
      const std::size_t rows = y % factor + 1;
      std::uint8_t* dest = job.out.pixels.data() + outW * (y / factor);
      for (std::size_t x = 0; x < outW; ++x) {
        const std::size_t cols = std::min(factor, width - x * factor);
        dest[x] = t.encode(job.sums[x] / static_cast<float>(rows * cols));
      }
      std::fill(job.sums.begin(), job.sums.end(), 0.0f);
    }
  }
  png_read_end(job.png, nullptr);
  return true;
}

GreyImage decodePng(std::string_view bytes, const ImageTarget& target, int& orientation) {
  PngJob job;
  job.bytes = bytes;
  if (!runPng(job, target)) {
    throw ImageError("The PNG cannot be read (" + job.failure + "): the file is cut short or damaged.");
  }
  orientation = job.orientation;
  return std::move(job.out);
}

// ---- the filter ----

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// For each output position, the first source index and the normalised weights of the filter.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // `width` a position
  int width = 0;
};

Taps makeTaps(int from, int to) {
  Taps taps;
  const double scale = static_cast<double>(to) / from;
  const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;  // the filter widens when reducing
  const double support = 3.0 * stretch;
  taps.width = static_cast<int>(std::ceil(support)) * 2 + 1;
  taps.first.resize(static_cast<std::size_t>(to));
  taps.count.resize(static_cast<std::size_t>(to));
  taps.weights.assign(static_cast<std::size_t>(to) * static_cast<std::size_t>(taps.width), 0.0f);
  for (int i = 0; i < to; ++i) {
    const double centre = (i + 0.5) / scale - 0.5;
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support)) + 1);
    const int hi = std::min(from - 1, static_cast<int>(std::ceil(centre + support)) - 1);
    const int n = std::max(1, std::min(hi - lo + 1, taps.width));
    double total = 0.0;
    float* w = &taps.weights[static_cast<std::size_t>(i) * static_cast<std::size_t>(taps.width)];
    for (int k = 0; k < n; ++k) {
      const double v = lanczos3((lo + k - centre) / stretch);
      w[k] = static_cast<float>(v);
      total += v;
    }
    if (std::fabs(total) < 1e-9) {
      w[0] = 1.0f;
      total = 1.0;
    }
    for (int k = 0; k < n; ++k) w[k] = static_cast<float>(w[k] / total);
    taps.first[static_cast<std::size_t>(i)] = std::min(lo, from - 1);
    taps.count[static_cast<std::size_t>(i)] = n;
  }
  return taps;
}

}  // namespace

ImageTarget keptPhotoTarget() {
  const int shortSide = static_cast<int>(std::lround(kPhotoBoxMostWidthInches * kPhotoPrintDpi));
  const int longSide = static_cast<int>(std::lround(kPhotoBoxMostHeightInches * kPhotoPrintDpi));
  return {std::max(longSide, shortSide), std::min(longSide, shortSide)};
}

void targetSize(int width, int height, const ImageTarget& target, int& outWidth, int& outHeight) {
  outWidth = width;
  outHeight = height;
  if (target.longSide <= 0 || target.shortSide <= 0 || width <= 0 || height <= 0) return;
  const double longer = std::max(width, height), shorter = std::min(width, height);
  const double scale = std::max(target.longSide / longer, target.shortSide / shorter);
  if (scale >= 1.0) return;
  outWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
  outHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
}

GreyImage resampleGrey(const GreyImage& image, int width, int height) {
  if (!isWellFormed(image) || width <= 0 || height <= 0) throw ImageError("The picture has no pixels.");
  if (width == image.width && height == image.height) return image;
  const SrgbTables& t = srgb();
  const Taps across = makeTaps(image.width, width);
  const Taps down = makeTaps(image.height, height);
  const auto srcW = static_cast<std::size_t>(image.width);
  const auto outW = static_cast<std::size_t>(width);

  // Across first, into linear light; then down, encoding again.
  std::vector<float> wide(outW * static_cast<std::size_t>(image.height));
  std::vector<float> line(srcW);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.pixels.data() + srcW * static_cast<std::size_t>(y);
    for (std::size_t x = 0; x < srcW; ++x) line[x] = t.toLinear[src[x]];
    float* dest = wide.data() + outW * static_cast<std::size_t>(y);
    for (std::size_t x = 0; x < outW; ++x) {
      const float* w = &across.weights[x * static_cast<std::size_t>(across.width)];
      const float* s = line.data() + across.first[x];
      float sum = 0.0f;
      for (int k = 0; k < across.count[x]; ++k) sum += w[k] * s[k];
      dest[x] = sum;
    }
  }
  GreyImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(outW * static_cast<std::size_t>(height));
  std::vector<float> acc(outW);
  for (int y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = &down.weights[static_cast<std::size_t>(y) * static_cast<std::size_t>(down.width)];
    const int first = down.first[static_cast<std::size_t>(y)];
    for (int k = 0; k < down.count[static_cast<std::size_t>(y)]; ++k) {
      const float* src = wide.data() + outW * static_cast<std::size_t>(first + k);
      for (std::size_t x = 0; x < outW; ++x) acc[x] += w[k] * src[x];
    }
    std::uint8_t* dest = out.pixels.data() + outW * static_cast<std::size_t>(y);
    for (std::size_t x = 0; x < outW; ++x) dest[x] = t.encode(acc[x]);
  }
  return out;
}

GreyImage applyOrientation(const GreyImage& image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const int w = image.width, h = image.height;
  const bool turned = orientation >= 5;
  GreyImage out;
  out.width = turned ? h : w;
  out.height = turned ? w : h;
  out.pixels.resize(image.pixels.size());
  const auto outW = static_cast<std::size_t>(out.width);
  for (int sy = 0; sy < h; ++sy) {
    for (int sx = 0; sx < w; ++sx) {
      int dx = sx, dy = sy;
      switch (orientation) {
        case 2: dx = w - 1 - sx; break;
        case 3: dx = w - 1 - sx; dy = h - 1 - sy; break;
        case 4: dy = h - 1 - sy; break;
        case 5: dx = sy; dy = sx; break;
        case 6: dx = h - 1 - sy; dy = sx; break;
        case 7: dx = h - 1 - sy; dy = w - 1 - sx; break;
        case 8: dx = sy; dy = w - 1 - sx; break;
        default: break;
      }
      out.pixels[outW * static_cast<std::size_t>(dy) + static_cast<std::size_t>(dx)] = pixelAt(image, sx, sy);
    }
  }
  return out;
}

int exifOrientation(std::string_view tiff) {
  if (tiff.size() < 8) return 1;
  const bool little = tiff.substr(0, 2) == "II";
  if (!little && tiff.substr(0, 2) != "MM") return 1;
  auto u16 = [&](std::size_t at) -> unsigned {
    const auto a = static_cast<unsigned char>(tiff[at]), b = static_cast<unsigned char>(tiff[at + 1]);
    return little ? a | (b << 8) : (a << 8) | b;
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? u16(at) | (static_cast<std::uint32_t>(u16(at + 2)) << 16)
                  : (static_cast<std::uint32_t>(u16(at)) << 16) | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  const std::uint32_t ifd = u32(4);
  if (ifd > tiff.size() - 2) return 1;
  const unsigned entries = u16(ifd);
  for (unsigned i = 0; i < entries; ++i) {
    const std::size_t at = ifd + 2 + 12 * static_cast<std::size_t>(i);
    if (at + 12 > tiff.size()) return 1;
    if (u16(at) == 0x0112 && u16(at + 2) == 3) {
      const unsigned value = u16(at + 8);
      return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
  }
  return 1;
}

GreyImage decodeImage(std::string_view bytes, const ImageTarget& target) {
  static constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  int orientation = 1;
  GreyImage decoded;
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8 &&
      static_cast<unsigned char>(bytes[2]) == 0xFF) {
    decoded = decodeJpeg(bytes, target, orientation);
  } else if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) {
    decoded = decodePng(bytes, target, orientation);
  } else {
    throw ImageError("The file is not a JPEG or PNG picture; save the photo in one of those and choose it again.");
  }
  int w = 0, h = 0;
  targetSize(decoded.width, decoded.height, target, w, h);
  return applyOrientation(resampleGrey(decoded, w, h), orientation);
}

GreyImage decodeImageFile(const std::string& hostPath, const ImageTarget& target) {
  const SmallFile file = readSmallFile(hostPath, kImageFileMostBytes);
  if (!file.error.empty()) throw ImageError(file.error);
  try {
    return decodeImage(file.bytes, target);
  } catch (const ImageError& e) {
    throw ImageError(hostPath + ": " + e.what());
  }
}

namespace {

struct PngWriteJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string out;
  std::string failure;
  ~PngWriteJob() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

[[noreturn]] void pngWriteFail(png_structp png, png_const_charp message) {
  static_cast<PngWriteJob*>(png_get_error_ptr(png))->failure = message;
  png_longjmp(png, 1);
}

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  static_cast<PngWriteJob*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(data), length);
}

void pngFlush(png_structp) {}

bool runPngWrite(PngWriteJob& job, const GreyImage& image) {
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, pngWriteFail, pngWarning);
  if (job.png == nullptr) return false;
  job.info = png_create_info_struct(job.png);
  if (job.info == nullptr) return false;
  if (setjmp(png_jmpbuf(job.png)) != 0) return false;
  png_set_write_fn(job.png, &job, pngWrite, pngFlush);
  // Fast compression with the Paeth and Sub filters: a photo shrinks to about half at a
  // fraction of the time of the strongest settings.
  png_set_compression_level(job.png, 3);
  png_set_filter(job.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_PAETH);
  png_set_IHDR(job.png, job.info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_sRGB(job.png, job.info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(job.png, job.info);
  const auto width = static_cast<std::size_t>(image.width);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(job.png, image.pixels.data() + width * static_cast<std::size_t>(y));
  }
  png_write_end(job.png, nullptr);
  return true;
}

}  // namespace

std::string encodeGreyPng(const GreyImage& image) {
  if (!isWellFormed(image)) throw ImageError("The picture has no pixels.");
  PngWriteJob job;
  if (!runPngWrite(job, image)) throw ImageError("The photo could not be written as PNG (" + job.failure + ").");
  return std::move(job.out);
}

}  // namespace talvorin
