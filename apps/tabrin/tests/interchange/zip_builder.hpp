// Builds ZIP packages in memory for tests and fuzz targets: stored or deflated entries, with the
// option to declare false sizes or a wrong CRC, so that hostile packages can be made on the spot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace tabrin::interchange::testing {

// Builds ZIP archives in memory, with each entry written as a local header, its name and its body.
// A matching central directory record goes into a separate buffer and is appended after all the
// data, followed by the end record. raw_deflate compresses a body when an entry asks for it. The
// CRC is taken over the uncompressed data, and the written compressed size is always the real body
// length. declared_size and declared_crc can replace the uncompressed size and CRC written in both
// headers, so readers can be fed packages whose headers do not match their contents. XlsxParts and
// the ODS helpers build minimal spreadsheet packages on top of make_zip.
struct ZipEntry {
  std::string name;
  std::string data;  // uncompressed content
  bool deflate = false;
  std::optional<std::uint32_t> declared_size;  // the uncompressed size written in the headers
  std::optional<std::uint32_t> declared_crc;
};

inline std::string raw_deflate(std::string_view data) {
  z_stream z{};
  // A window-bits value of -15 makes zlib emit a raw deflate stream with no zlib header or
  // trailer, which is the form ZIP method 8 stores.
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflateBound is the largest output one call can produce for this input, so a single Z_FINISH
  // call is expected to finish; the extra 16 bytes are slack.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Trims the buffer to the bytes deflate actually wrote.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string central;
  // ZIP fields are little-endian: u16 writes the low byte first, and u32 writes the low half and
  // then the high half, so 0x04034b50 becomes the bytes 50 4b 03 04.
  const auto u16 = [](std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  const auto u32 = [&](std::string& s, std::uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  for (const auto& e : entries) {
    const std::string body = e.deflate ? raw_deflate(e.data) : e.data;
    // The CRC is computed over e.data, not over the compressed body, as ZIP requires.
    const std::uint32_t crc = e.declared_crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    const std::uint32_t size = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size()));
    // The position of this entry's local header, taken before anything is written, is what the
    // central record stores so readers can find the entry.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t method = e.deflate ? 8 : 0;
    // Local header: version needed 20, no flags, method, zero time, and 0x21 as the DOS date,
    // which is day 1 of month 1.
    u32(out, 0x04034b50);
    u16(out, 20);
    u16(out, 0);
    u16(out, method);
    u16(out, 0);
    u16(out, 0x21);
    u32(out, crc);
    // Compressed size is always the real body length; only the uncompressed size on the next line
    // can be false.
    u32(out, static_cast<std::uint32_t>(body.size()));
    u32(out, size);
    u16(out, static_cast<std::uint32_t>(e.name.size()));
    u16(out, 0);
    out += e.name;
    out += body;
    // Central record: version made by and version needed, flags, method, time, date, CRC, both
    // sizes and name length. Then zero for extra length, comment length, disk number and internal
    // attributes, a 32-bit zero for external attributes, and the local header offset.
    u32(central, 0x02014b50);
    u16(central, 20);
    u16(central, 20);
    u16(central, 0);
    u16(central, method);
    u16(central, 0);
    u16(central, 0x21);
    u32(central, crc);
    u32(central, static_cast<std::uint32_t>(body.size()));
    u32(central, size);
    u16(central, static_cast<std::uint32_t>(e.name.size()));
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u32(central, 0);
    u32(central, offset);
    central += e.name;
  }
  // The central directory starts right after the last entry's body.
  const std::uint32_t central_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  // End record: disk numbers 0, the entry count twice (this disk and total), the directory's size
  // and offset, and an empty archive comment.
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<std::uint32_t>(entries.size()));
  u16(out, static_cast<std::uint32_t>(entries.size()));
  u32(out, static_cast<std::uint32_t>(central.size()));
  u32(out, central_offset);
  u16(out, 0);
  return out;
}

// The parts of a one-sheet XLSX workbook, each replaceable.
struct XlsxParts {
  // Package root relationship pointing at xl/workbook.xml as the office document.
  std::string rels =
      R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
  // One sheet whose r:id rId1 is resolved through workbook_rels below.
  std::string workbook =
      R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
      R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
  // Targets are relative to xl/: rId1 is the worksheet, rId2 the shared strings and rId3 the
  // styles.
  std::string workbook_rels =
      R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
      R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";
  // Shared string 0 is "hello", which the default sheet's A1 refers to through t="s" and the value
  // 0.
  std::string shared_strings =
      R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>hello</t></si></sst>)";
  // Two cell styles: index 0 uses number format 0 and index 1 uses built-in format 14.
  std::string styles =
      R"(<?xml version="1.0"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)";
  // Calling the static sheet_with from a default member initializer is allowed because the class
  // is complete inside member initializers.
  std::string sheet = sheet_with("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");

  static std::string sheet_with(std::string_view rows) {
    return std::string(R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)") +
           std::string(rows) + "</sheetData></worksheet>";
  }

  // Every part shares the one deflate flag and is written with its true size and CRC.
  std::string zip(bool deflate = true) const {
    return make_zip({{"_rels/.rels", rels, deflate, {}, {}},
                     {"xl/workbook.xml", workbook, deflate, {}, {}},
                     {"xl/_rels/workbook.xml.rels", workbook_rels, deflate, {}, {}},
                     {"xl/sharedStrings.xml", shared_strings, deflate, {}, {}},
                     {"xl/styles.xml", styles, deflate, {}, {}},
                     {"xl/worksheets/sheet1.xml", sheet, deflate, {}, {}}});
  }
};

// Wraps table markup in the office, table, text, calcext, draw, svg and dr3d namespace
// declarations, so callers pass only the table elements.
inline std::string ods_content(std::string_view tables) {
  return std::string(
             R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:dr3d="urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0" office:version="1.2"><office:body><office:spreadsheet>)") +
         std::string(tables) + "</office:spreadsheet></office:body></office:document-content>";
}

inline std::string ods_zip(std::string_view content, bool deflate = true) {
  // The mimetype entry goes first and is always stored uncompressed, as ODF packages require; only
  // content.xml follows the deflate flag.
  return make_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false, {}, {}},
                   {"content.xml", std::string(content), deflate, {}, {}}});
}

}  // namespace tabrin::interchange::testing
