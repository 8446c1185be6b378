#pragma once
// The job file writer shared by the page and verse generators: blocks assembled from
// fixed-width slots, and the sections of a job file written to a sink (the job file in a run,
// memory or a failing sink in tests).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/decimal2.hpp"
#include "base/env.hpp"

namespace talvorin {

// Places one text line; LAYOUT in a run, a stand-in in template tests.
using Placer = std::string (*)(Decimal2 across, Decimal2 down, std::uint8_t font,
                               std::string_view text, char justify);

// Separator bytes of a job file.
inline constexpr std::string_view kLineBreak = "\n\r";     // between template lines
inline constexpr std::string_view kBlockEnd = "\r\n\r";    // after the last line of a block
inline constexpr std::string_view kEmptySection = "\r";    // creation mark, header, closing mark, footer

// Commands the blocks of both generators share: the page set-up (orientation and 300 dpi
// raster resolution), the automatic macro overlay, the form feed.
inline constexpr std::string_view kPortraitSetup = "\x1b&l0O\x1b*t300R";
inline constexpr std::string_view kLandscapeSetup = "\x1b&l1O\x1b*t300R";
inline constexpr std::string_view kAutoMacro = "\x1b&f4X";
inline constexpr std::string_view kFormFeed = "\x0c";

// Builds one block into a caller's string (kept between records to avoid reallocation).
class BlockBuilder {
 public:
  explicit BlockBuilder(std::string& out) : out_(out) { out_.clear(); }

  // The value left-aligned in `width` bytes: blank-filled, or cut at the width. A cut that
  // would leave the start of a placed text's closing ESC "(3@" blanks those bytes instead, so
  // no unterminated command reaches the printer.
  BlockBuilder& slot(std::string_view value, std::size_t width);
  // Two values in one slot (a command directly in front of a placed text), cut together.
  BlockBuilder& slot(std::string_view first, std::string_view second, std::size_t width);
  // Bytes that take no slot of the template (a job's pictures), as they are.
  BlockBuilder& raw(std::string_view bytes) { out_ += bytes; return *this; }
  BlockBuilder& nextLine() { out_ += kLineBreak; return *this; }
  BlockBuilder& endBlock() { out_ += kBlockEnd; return *this; }
  BlockBuilder& endSingle() { out_ += kEmptySection; return *this; }

 private:
  std::string& out_;
};

// Job bytes turned into the text lines the job file's rewrite leaves, as they arrive in
// pieces of any size: each line without its trailing blanks and ended by CR LF, where a line
// ends at CR LF, LF CR, a lone CR or a lone LF. Holds one unfinished line at most.
class CleanLines {
 public:
  // Appends to `out` the lines the bytes finish.
  void feed(std::string_view bytes, std::string& out);
  // Appends the last line when the bytes did not end with a line end.
  void finish(std::string& out);

 private:
  void endLine(std::string& out);
  std::string line_;
  char lastEnd_ = 0;  // the line end just passed, which its partner may follow once
};

// The 64-bit digest of a job file as the last run's record holds it, kept as the bytes arrive
// in pieces of any size.
class JobDigest {
 public:
  void add(std::string_view bytes);
  std::uint64_t value() const;
  std::uint64_t size() const { return size_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
  std::uint64_t size_ = 0;
  char tail_[8] = {};
  std::size_t tailSize_ = 0;
};

// ESC "&l" n "X": the printer's number-of-copies command for GLO.Quantity.
std::string copiesCommand(std::string_view quantity);

// Where the sections of one job file go.
class JobSink {
 public:
  virtual ~JobSink() = default;
  // Replace the job file by one holding only the creation mark.
  virtual void create() = 0;
  // Open the job file for appending and write the page header.
  virtual void open() = 0;
  // Append a block or the closing mark.
  virtual void write(std::string_view bytes) = 0;
  // Write the page footer and close (nothing when not open).
  virtual void close() = 0;
  // True once any write failed.
  virtual bool failed() const = 0;
};

// The job file named by GLO.ReportFile ("+" in front while open means append, as for the
// report writer), written once through the file environment as the blocks arrive, counting
// pages and lines in GLO.ReportPage and GLO.ReportLine. During a print run (while a StagedRun
// is alive) the file is written in clean lines, the form the hand-off's rewrite would give it,
// and its size and digest are noted as it goes: the rewrite then keeps it as it is and the
// run's record needs no second read of it. Memory stays that of one block.
class JobFileSink : public JobSink {
 public:
  JobFileSink();
  ~JobFileSink() override;
  void create() override;
  void open() override;
  void write(std::string_view bytes) override;
  void close() override;
  bool failed() const override { return failed_; }

 private:
  // Writes job bytes (cleaned first when in lines); false once a write failed.
  bool put(std::string_view bytes);
  bool emit(std::string_view bytes);
  void fail(int err);
  std::string dosPath_;
  std::unique_ptr<WritableFile> file_;
  bool open_ = false;
  bool inLines_ = false;
  bool failed_ = false;
  CleanLines lines_;
  std::string cleaned_;
  JobDigest digest_;
};

// The whole job file in memory.
class StringJobSink : public JobSink {
 public:
  void create() override { bytes_.assign(kEmptySection); open_ = false; }
  void open() override { bytes_ += kEmptySection; open_ = true; }
  void write(std::string_view bytes) override { bytes_ += bytes; }
  void close() override {
    if (open_) bytes_ += kEmptySection;
    open_ = false;
  }
  bool failed() const override { return false; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  bool open_ = false;
};

}  // namespace talvorin
