#include "photos/person_photo.hpp"

#include <cstdio>
#include <ctime>

#include "base/cp437.hpp"
#include "base/text.hpp"
#include "photos/image_decoder.hpp"

namespace talvorin {

std::string photoName(std::string_view cp437Name) { return cp437::toUtf8(trimRight(cp437Name)); }

std::optional<GreyImage> loadPersonPhoto(std::string_view cp437Name, std::string* problem) {
  if (problem != nullptr) problem->clear();
  const std::string name = photoName(cp437Name);
  if (name.empty()) return std::nullopt;
  try {
    const std::unique_ptr<PhotoStore> store = makePhotoStore();
    const std::optional<PhotoEntry> entry = store->get(name);
    if (!entry) return std::nullopt;
    return decodeImage(entry->image, ImageTarget{});
  } catch (const ImageError& e) {
    if (problem != nullptr) *problem = "The photo of " + name + " cannot be read: " + e.what();
  } catch (const BackendError& e) {
    if (problem != nullptr) *problem = "The photo of " + name + " cannot be read: " + e.what();
  }
  return std::nullopt;
}

std::optional<PhotoSummary> summarizeKeptPhoto(const PhotoEntry& entry) {
  const std::string_view b = entry.image;
  if (b.size() < 24 || b.substr(1, 3) != "PNG" || b.substr(12, 4) != "IHDR") return std::nullopt;
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  const std::uint32_t w = u32(16), h = u32(20);
  if (w == 0 || h == 0 || w > 1'000'000 || h > 1'000'000) return std::nullopt;
  return PhotoSummary{static_cast<int>(w), static_cast<int>(h), b.size(), entry.source};
}

std::string describePhotoSize(const PhotoSummary& s) {
  char text[120];
  const double kb = static_cast<double>(s.bytes) / 1024.0;
  std::snprintf(text, sizeof text, "%d x %d pixels (%.2f x %.2f in at %d dpi), %.*f %s", s.width, s.height,
                static_cast<double>(s.width) / kPhotoPrintDpi, static_cast<double>(s.height) / kPhotoPrintDpi,
                kPhotoPrintDpi, kb >= 1024 ? 1 : 0, kb >= 1024 ? kb / 1024.0 : kb, kb >= 1024 ? "MB" : "KB");
  return text;
}

PhotoEntry makePhotoEntry(std::string_view name, const std::string& hostPath, std::string_view source) {
  const GreyImage image = decodeImageFile(hostPath, keptPhotoTarget());
  PhotoEntry entry;
  entry.name = std::string(name);
  entry.image = encodeGreyPng(image);
  entry.source = std::string(source);
  entry.addedAt = static_cast<std::int64_t>(std::time(nullptr));
  return entry;
}

PhotoSummary attachPersonPhoto(PhotoStore& store, std::string_view name, const std::string& hostPath,
                               std::string_view source) {
  const PhotoEntry entry = makePhotoEntry(name, hostPath, source);
  store.put(entry);
  return *summarizeKeptPhoto(entry);
}

}  // namespace talvorin
