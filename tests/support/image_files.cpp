#include "support/image_files.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

namespace talvorin::testing {

RawPicture uniformPicture(int width, int height, const std::vector<std::uint8_t>& colour) {
  RawPicture p{width, height, static_cast<int>(colour.size()), {}};
  p.samples.reserve(static_cast<std::size_t>(width) * height * colour.size());
  for (int i = 0; i < width * height; ++i) p.samples.insert(p.samples.end(), colour.begin(), colour.end());
  return p;
}

RawPicture markedPicture(int width, int height, int block) {
  RawPicture p{width, height, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 255)};
  for (int y = 0; y < block; ++y) {
    for (int x = 0; x < block; ++x) p.samples[static_cast<std::size_t>(y) * width + x] = 0;
  }
  return p;
}

std::string exifTiff(int orientation, bool bigEndian) {
  std::string t = bigEndian ? "MM" : "II";
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
      t += static_cast<char>((v >> shift) & 0xFF);
    }
  };
  put(42, 2);
  put(8, 4);       // IFD0 right after the header
  put(1, 2);       // one entry
  put(0x0112, 2);  // Orientation
  put(3, 2);       // SHORT
  put(1, 4);       // one value
  put(static_cast<std::uint32_t>(orientation), 2);
  put(0, 2);       // the rest of the value field
  put(0, 4);       // no next IFD
  return t;
}

std::string makeJpeg(const RawPicture& picture, const JpegOptions& options) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = picture.channels;
  cinfo.in_color_space = picture.channels == 1 ? JCS_GRAYSCALE : picture.channels == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  if (options.orientation >= 1 && options.orientation <= 8) {
    const std::string block = std::string("Exif\0\0", 6) + exifTiff(options.orientation);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(block.data()),
                      static_cast<unsigned>(block.size()));
  }
  if (!options.iccProfile.empty()) {
    jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(options.iccProfile.data()),
                           static_cast<unsigned>(options.iccProfile.size()));
  }
  const auto stride = static_cast<std::size_t>(picture.width) * picture.channels;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.samples.data() + stride * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

namespace {

void pngAppend(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void pngNoFlush(png_structp) {}

}  // namespace

std::string makePng(const RawPicture& picture, const PngOptions& options) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng's own error handling ends the test program on a failure, which a test's files never meet.
  png_set_write_fn(png, &out, pngAppend, pngNoFlush);
  int type = PNG_COLOR_TYPE_GRAY, depth = 8, channels = 1;
  switch (options.kind) {
    case PngKind::Grey: break;
    case PngKind::GreyAlpha: type = PNG_COLOR_TYPE_GRAY_ALPHA; channels = 2; break;
    case PngKind::Rgb: type = PNG_COLOR_TYPE_RGB; channels = 3; break;
    case PngKind::RgbAlpha: type = PNG_COLOR_TYPE_RGB_ALPHA; channels = 4; break;
    case PngKind::Palette: type = PNG_COLOR_TYPE_PALETTE; break;
    case PngKind::Grey16: depth = 16; break;
    case PngKind::Rgb16: type = PNG_COLOR_TYPE_RGB; depth = 16; channels = 3; break;
    case PngKind::Grey1: depth = 1; break;
  }
  if (channels != picture.channels) throw std::runtime_error("the test's picture has the wrong channels");
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), depth,
               type, options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  if (options.kind == PngKind::Palette) {
    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<png_byte>(i);
      palette[static_cast<std::size_t>(i)] = {v, v, v};
    }
    png_set_PLTE(png, info, palette.data(), 256);
  }
  std::string exif;
  if (options.orientation >= 1 && options.orientation <= 8) {
    exif = exifTiff(options.orientation);
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), reinterpret_cast<png_bytep>(exif.data()));
  }
  if (!options.iccProfile.empty()) {
    png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE,
                 reinterpret_cast<png_const_bytep>(options.iccProfile.data()),
                 static_cast<png_uint_32>(options.iccProfile.size()));
  }
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  const auto width = static_cast<std::size_t>(picture.width);
  std::vector<png_byte> row;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < picture.height; ++y) {
      const std::uint8_t* src = picture.samples.data() + width * channels * static_cast<std::size_t>(y);
      row.clear();
      if (depth == 16) {
        for (std::size_t i = 0; i < width * channels; ++i) row.insert(row.end(), {src[i], src[i]});
      } else if (depth == 1) {
        row.assign((width + 7) / 8, 0);
        for (std::size_t x = 0; x < width; ++x) {
          if (src[x] >= 128) row[x / 8] = static_cast<png_byte>(row[x / 8] | (0x80 >> (x % 8)));
        }
      } else {
        row.assign(src, src + width * channels);
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string linearRgbProfile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(linear);
  return bytes;
}

}  // namespace talvorin::testing
