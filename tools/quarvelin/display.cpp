// A MATLAB value shown for a person: numbers in columns, texts quoted, structs by field, cells
// in brief.
#include "tools/quarvelin/display.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "simulator/json.h"
#include "simulator/mx_json.h"

namespace cli {

using namespace simulator;
namespace {

using host::mxArray;

// Turns a MATLAB value into text by testing its class in turn: char, struct, cell, number, then
// whatever is left. Values inside a struct or cell go through brief, which gives one line and
// never descends further, so nesting cannot make the output grow. Numbers pass through numberText
// to elementText, one element at a time. Storage is column by column, so element (r, c) of a page
// lies at r + c * rows.
std::string sizeText(const mxArray* array) {
  host::mwSize ndim = host::mxGetNumberOfDimensions(array);
  const host::mwSize* dims = host::mxGetDimensions(array);
  std::string out;
  for (host::mwSize d = 0; d < ndim; ++d) {
    if (d) out += "x";
    out += std::to_string(static_cast<std::uint64_t>(dims[d]));
  }
  return out;
}

std::string className(const mxArray* array) {
  // A null name must not reach std::string, whose constructor needs a real string.
  const char* name = host::mxGetClassName(array);
  return name ? name : "unknown";
}

// Element k of a numeric or logical array as text (real part only).
std::string elementText(const void* data, host::mxClassID id, std::size_t k) {
  // The class decides the type the raw data is read as, so `id` must be the class of the array
  // that `data` came from. `k` is not checked against the element count.
  switch (id) {
    case host::mxDOUBLE_CLASS: {
      double v = static_cast<const double*>(data)[k];
      if (std::isnan(v)) return "NaN";
      if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
      // Zero is handled apart because -0 == 0: only signbit tells the two apart.
      if (v == 0) return std::signbit(v) ? "-0" : "0";
      return json::formatNumber(v);
    }
    case host::mxSINGLE_CLASS: {
      float v = static_cast<const float*>(data)[k];
      if (std::isnan(v)) return "NaN";
      if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
      std::string out;
      json::appendNumber(out, v);
      // Brings negative zero to the same "-0" that doubles show.
      return out == "-0.0" ? "-0" : out;
    }
    // std::to_string takes the 8-bit types as int, so 65 comes out as "65" and not as the letter
    // A.
    case host::mxINT8_CLASS: return std::to_string(static_cast<const std::int8_t*>(data)[k]);
    case host::mxUINT8_CLASS: return std::to_string(static_cast<const std::uint8_t*>(data)[k]);
    case host::mxINT16_CLASS: return std::to_string(static_cast<const std::int16_t*>(data)[k]);
    case host::mxUINT16_CLASS: return std::to_string(static_cast<const std::uint16_t*>(data)[k]);
    case host::mxINT32_CLASS: return std::to_string(static_cast<const std::int32_t*>(data)[k]);
    case host::mxUINT32_CLASS: return std::to_string(static_cast<const std::uint32_t*>(data)[k]);
    case host::mxINT64_CLASS: return std::to_string(static_cast<const std::int64_t*>(data)[k]);
    case host::mxUINT64_CLASS: return std::to_string(static_cast<const std::uint64_t*>(data)[k]);
    case host::mxLOGICAL_CLASS: return static_cast<const unsigned char*>(data)[k] ? "1" : "0";
    default: return "?";
  }
}

std::string numberText(const mxArray* array, std::size_t k) {
  const void* re = host::mxGetData(array);
  if (!re) return "?";
  std::string text = elementText(re, host::mxGetClassID(array), k);
  if (host::mxIsComplex(array) && host::mxGetImagData(array)) {
    std::string im = elementText(host::mxGetImagData(array), host::mxGetClassID(array), k);
    // The sign joins the two parts: 3 and 2 give "3+2i", 3 and -2 give "3-2i". A NaN has no sign
    // in its text and becomes "+NaNi".
    if (im[0] != '-') im = "+" + im;
    text += im + "i";
  }
  return text;
}

bool isNumberLike(const mxArray* array) {
  return host::mxIsNumeric(array) || host::mxIsLogical(array);
}

bool isTextRow(const mxArray* array) {
  // Zero rows count as a text row too, so an empty 0x0 char array shows as a quoted empty text.
  return host::mxIsChar(array) && host::mxGetNumberOfDimensions(array) == 2 &&
         host::mxGetM(array) <= 1;
}

// The one-line brief of a value inside a struct field or a cell.
std::string brief(const mxArray* array) {
  if (!array) return "[]";
  if (isTextRow(array)) return "'" + charArrayText(array) + "'";
  if (isNumberLike(array) && host::mxGetNumberOfElements(array) == 1 && !host::mxIsSparse(array))
    return numberText(array, 0);
  // Only a 0x0 double shortens to "[]". Other empties keep their size and class, as in "[1x0
  // double]" or "[0x0 single]".
  if (isNumberLike(array) && host::mxIsEmpty(array) && host::mxGetClassID(array) == host::mxDOUBLE_CLASS &&
      host::mxGetNumberOfDimensions(array) == 2 && host::mxGetM(array) == 0 && host::mxGetN(array) == 0)
    return "[]";
  std::string kind = className(array);
  if (host::mxIsComplex(array)) kind += " complex";
  if (host::mxIsSparse(array)) kind = "sparse " + kind;
  // Gives for example "[3x4 double]" or "[3x3 sparse double complex]".
  return "[" + sizeText(array) + " " + kind + "]";
}

// Numeric columns of one 2-D page starting at element `offset`.
void appendNumericPage(std::string& out, const mxArray* array, std::size_t rows,
                       std::size_t columns, std::size_t offset) {
  // Two passes are needed: the column width is known only once every element of the page has been
  // turned into text.
  std::vector<std::string> cells(rows * columns);
  std::size_t width = 0;
  for (std::size_t k = 0; k < rows * columns; ++k) {
    cells[k] = numberText(array, offset + k);
    width = std::max(width, cells[k].size());
  }
  for (std::size_t r = 0; r < rows; ++r) {
    out += "  ";
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string& cell = cells[r + c * rows];
      // Right-aligns with at least three spaces between columns: with a width of 4, the cell "12"
      // gets 4 + 3 - 2 = 5 spaces. The width is the longest cell's, so the unsigned subtraction
      // cannot wrap.
      out += std::string(width + 3 - cell.size(), ' ') + cell;
    }
    out += '\n';
  }
}

}  // namespace

// Each class has its own branch that returns, so a later branch can rely on the earlier tests
// having failed. One-line forms end with a single line break, block forms with a blank line.
std::string displayValue(const std::string& name, const mxArray* array) {
  if (!array) return name + " = (not set)\n";
  std::string out;
  std::size_t count = host::mxGetNumberOfElements(array);
  host::mwSize ndim = host::mxGetNumberOfDimensions(array);
  const host::mwSize* dims = host::mxGetDimensions(array);

  if (host::mxIsChar(array)) {
    if (isTextRow(array)) return name + " = '" + charArrayText(array) + "'\n";
    out = name + " =\n\n  " + sizeText(array) + " char array\n\n";
    for (const std::string& row : charArrayRows(array)) out += "    '" + row + "'\n";
    return out + "\n";
  }

  if (host::mxIsStruct(array)) {
    int fields = host::mxGetNumberOfFields(array);
    if (count == 1) {
      out = name + " =\n\n  struct with fields:\n\n";
      std::size_t width = 0;
      for (int f = 0; f < fields; ++f)
        width = std::max(width, std::string(host::mxGetFieldNameByNumber(array, f)).size());
      for (int f = 0; f < fields; ++f) {
        std::string field = host::mxGetFieldNameByNumber(array, f);
        out += "    " + std::string(width - field.size(), ' ') + field + ": " +
               brief(host::mxGetFieldByNumber(array, 0, f)) + "\n";
      }
    } else {
      // An array of structs, or an empty one, lists only its field names; the values are shown
      // only when there is exactly one element.
      out = name + " =\n\n  " + sizeText(array) + " struct array with " +
            (fields ? "fields:\n\n" : "no fields.\n");
      for (int f = 0; f < fields; ++f)
        out += std::string("    ") + host::mxGetFieldNameByNumber(array, f) + "\n";
    }
    return out + "\n";
  }

  if (host::mxIsCell(array)) {
    out = name + " =\n\n  " + sizeText(array) + " cell array\n\n";
    if (count == 0) return name + " =\n\n  " + sizeText(array) + " empty cell array\n\n";
    std::size_t rows = host::mxGetM(array), columns = host::mxGetN(array);
    for (std::size_t r = 0; r < rows; ++r) {
      out += "  ";
      for (std::size_t c = 0; c < columns; ++c)
        out += "  {" + brief(host::mxGetCell(array, r + c * rows)) + "}";
      out += '\n';
    }
    return out + "\n";
  }

  if (isNumberLike(array)) {
    std::string kind = className(array);
    if (host::mxIsSparse(array)) kind = "sparse " + kind;
    if (count == 0) return name + " =\n\n  " + sizeText(array) + " empty " + kind + " array\n\n";
    if (count == 1 && !host::mxIsSparse(array)) {
      std::string value = numberText(array, 0);
      // Double is the unmarked class: a double 5 shows as "x = 5", an int8 as "x = 5  (int8)".
      std::string suffix = kind == "double" ? "" : "  (" + kind + ")";
      return name + " = " + value + suffix + "\n";
    }
    out = name + " =\n\n  " + sizeText(array) + " " + kind + "\n\n";
    std::size_t rows = dims[0];
    std::size_t columns = ndim > 1 ? dims[1] : 1;
    std::size_t pageSize = rows * columns;
    // A 2x3x4 array has 24 elements and pages of 6, hence 4 pages. Empty arrays have returned
    // above.
    std::size_t pages = pageSize ? count / pageSize : 0;
    for (std::size_t p = 0; p < pages; ++p) {
      if (pages > 1) {
        // the page's index in the dimensions after the second
        std::string index;
        // Peels the page number apart with the third dimension running fastest, and adds 1 for
        // MATLAB's counting. For 2x3x4x5 and p = 5: 5 % 4 + 1 = 2, then rest = 1 and 1 % 5 + 1 =
        // 2, giving "(:,:,2,2)".
        std::size_t rest = p;
        for (host::mwSize d = 2; d < ndim; ++d) {
          index += "," + std::to_string(rest % dims[d] + 1);
          rest /= dims[d];
        }
        out += "  (:,:" + index + ") =\n\n";
      }
      appendNumericPage(out, array, rows, columns, p * pageSize);
      out += '\n';
    }
    return out;
  }

  // Any class not handled above shows only its size and class name.
  return name + " =\n\n  " + sizeText(array) + " " + className(array) + "\n\n";
}

}  // namespace cli
