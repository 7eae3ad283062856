// The charts' build metadata: check sums, the interface they were compiled for
// (autoinheritance) and the library functions their code resolved to (name capture).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "bridge/element_type.h"
#include "bridge/export.h"
#include "charts/chart_framework.h"
#include "charts/owned_array.h"
#include "host/matrix.h"
#include "sfunction/sfunction.h"

namespace quarvelin {
namespace {

// Builds the MATLAB arrays that describe a chart's build, working from its ChartDescriptor and two
// constant tables. The check sum goes straight into a matrix the caller supplies, while the
// interface description is a struct assembled from the descriptor's port and parameter counts and
// widths. The resolved-function list walks the call trace from the chart's first row, drops
// repeated calls, and looks each remaining name up in the library table for its path and time
// stamps. Arrays under construction sit in an OwnedArray and are released only when complete, and
// setStructField uses up each value passed to it.
constexpr const char* kLibraryRoot = "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/";

// A library function: its folder under the root, its file's extension and time stamps.
struct LibraryFile {
  // The key that libraryFile compares, so it carries no folder, extension or "!subfunction" part.
  const char* name;
  // A bare folder name; libraryPath adds the slash after it, and the root already ends in one.
  const char* folder;
  // Includes the dot, because libraryPath joins it directly to the name. It is ".p" for mldivide
  // and ".m" for the other rows.
  const char* extension;
  // Only the low word is kept here; chartResolvedFunctionsInfo writes 0 for the matching high
  // word.
  std::uint32_t fileTimeLo;
  std::uint32_t mFileTimeLo;  // nonzero only for the one P-file
};

// The table is searched from the top by name, so the order of the rows matters only for the first
// one, which libraryFile also uses as its fallback. Names must stay unique, since a second row
// with the same name would never be reached.
constexpr LibraryFile kLibrary[] = {
    {"abs", "elfun", ".m", 1286818694u, 0},
    {"colon", "ops", ".m", 1311255316u, 0},
    {"cos", "elfun", ".m", 1286818706u, 0},
    {"eml_assert_valid_size_arg", "eml", ".m", 1286818696u, 0},
    {"eml_blas_inline", "eml", ".m", 1299076776u, 0},
    {"eml_div", "eml", ".m", 1313347810u, 0},
    {"eml_eps", "eml", ".m", 1286818796u, 0},
    {"eml_float_model", "eml", ".m", 1307651242u, 0},
    {"eml_index_class", "eml", ".m", 1286818788u, 0},
    {"eml_index_minus", "eml", ".m", 1286818778u, 0},
    {"eml_index_plus", "eml", ".m", 1286818778u, 0},
    {"eml_index_times", "eml", ".m", 1286818780u, 0},
    {"eml_int_forloop_overflow_check", "eml", ".m", 1332168266u, 0},
    {"eml_is_float_class", "eml", ".m", 1286818782u, 0},
    {"eml_isa_uint", "eml", ".m", 1286818782u, 0},
    {"eml_ixamax", "eml", ".m", 1299076770u, 0},
    {"eml_lapack_xgetrf", "eml", ".m", 1286818810u, 0},
    {"eml_lusolve", "eml", ".m", 1309451196u, 0},
    {"eml_matlab_zgetrf", "eml", ".m", 1302688994u, 0},
    {"eml_min_or_max", "eml", ".m", 1303146212u, 0},
    {"eml_realmin", "eml", ".m", 1307651244u, 0},
    {"eml_refblas_ixamax", "eml", ".m", 1299076770u, 0},
    {"eml_refblas_xgemm", "eml", ".m", 1299076774u, 0},
    {"eml_refblas_xger", "eml", ".m", 1299076776u, 0},
    {"eml_refblas_xgerx", "eml", ".m", 1299076778u, 0},
    {"eml_refblas_xswap", "eml", ".m", 1299076786u, 0},
    {"eml_refblas_xtrsm", "eml", ".m", 1299076786u, 0},
    {"eml_scalar_abs", "eml", ".m", 1286818716u, 0},
    {"eml_scalar_cos", "eml", ".m", 1286818722u, 0},
    {"eml_scalar_eg", "eml", ".m", 1286818796u, 0},
    {"eml_scalar_floor", "eml", ".m", 1286818726u, 0},
    {"eml_scalar_sign", "eml", ".m", 1286818794u, 0},
    {"eml_scalar_sin", "eml", ".m", 1286818736u, 0},
    {"eml_scalexp_alloc", "eml", ".m", 1286818796u, 0},
    {"eml_unsigned_class", "eml", ".m", 1286818800u, 0},
    {"eml_warning", "eml", ".m", 1286818802u, 0},
    {"eml_xcabs1", "eml", ".m", 1286818706u, 0},
    {"eml_xgemm", "eml", ".m", 1299076776u, 0},
    {"eml_xger", "eml", ".m", 1299076778u, 0},
    {"eml_xgeru", "eml", ".m", 1299076780u, 0},
    {"eml_xgetrf", "eml", ".m", 1286818806u, 0},
    {"eml_xswap", "eml", ".m", 1299076778u, 0},
    {"eml_xtrsm", "eml", ".m", 1299076778u, 0},
    {"eps", "elmat", ".m", 1286818782u, 0},
    {"eye", "elmat", ".m", 1286818688u, 0},
    {"floor", "elfun", ".m", 1286818742u, 0},
    {"intmax", "elmat", ".m", 1286818720u, 0},
    {"intmin", "elmat", ".m", 1286818720u, 0},
    {"isinf", "elmat", ".m", 1286818760u, 0},
    {"length", "elmat", ".m", 1303146206u, 0},
    {"min", "datafun", ".m", 1311255318u, 0},
    {"mldivide", "ops", ".p", 1342810944u, 1319729966u},
    {"mpower", "ops", ".m", 1286818842u, 0},
    {"mtimes", "ops", ".m", 1289519692u, 0},
    {"power", "ops", ".m", 1307651242u, 0},
    {"realmin", "elmat", ".m", 1307651242u, 0},
    {"sign", "elfun", ".m", 1286818750u, 0},
    {"sin", "elfun", ".m", 1286818750u, 0},
};

// One call as the charts' code resolved it: the function called, the caller ("" for the
// chart's own code; "file!subfunction" for a call from a subfunction) and the dominant type.
struct ResolvedCall {
  // Must match a LibraryFile name exactly, because the path and the time stamps of the answer are
  // looked up with it.
  const char* name;
  // The part before any '!' must also be a LibraryFile name, since libraryPath turns the caller
  // into a path as well. An empty caller skips that lookup.
  const char* caller;
  // Part of a call's identity: the same function called from the same caller with another type
  // gets a row of its own. It may be "", as for eml_index_class, and is then exported as empty
  // text.
  const char* dominantType;
};

// The resolution trace of both charts, in order. c3 starts at its first row (eye, then the
// gain products); c2's code makes the calls from row 25 on (sign, ...). Each chart's answer
// lists every (caller, name, dominant type) once, the first time its trace meets it.
constexpr ResolvedCall kResolutionTrace[] = {
    {"eye", "", "double"},
    {"eml_assert_valid_size_arg", "eye", "double"},
    {"isinf", "eml_assert_valid_size_arg", "double"},
    {"mtimes", "eml_assert_valid_size_arg", "double"},
    {"eml_index_class", "eml_assert_valid_size_arg", ""},
    {"intmax", "eml_assert_valid_size_arg", "char"},
    {"eml_is_float_class", "eml_assert_valid_size_arg", "char"},
    {"min", "eye", "coder.internal.indexInt"},
    {"eml_min_or_max", "min", "char"},
    {"eml_scalar_eg", "eml_min_or_max", "coder.internal.indexInt"},
    {"eml_scalexp_alloc", "eml_min_or_max", "coder.internal.indexInt"},
    {"eml_index_class", "eml_min_or_max", ""},
    {"eml_scalar_eg", "eml_min_or_max!eml_bin_extremum", "coder.internal.indexInt"},
    {"eml_index_class", "eye", ""},
    {"eml_int_forloop_overflow_check", "eye", ""},
    {"intmax", "eml_int_forloop_overflow_check", "char"},
    {"mtimes", "", "double"},
    {"eml_index_class", "mtimes", ""},
    {"eml_scalar_eg", "mtimes", "double"},
    {"eml_xgemm", "mtimes", "double"},
    {"eml_blas_inline", "eml_xgemm", ""},
    {"mtimes", "eml_xgemm", "double"},
    {"eml_index_class", "eml_xgemm", ""},
    {"eml_scalar_eg", "eml_xgemm", "double"},
    {"eml_refblas_xgemm", "eml_xgemm", "double"},
    {"sign", "", "double"},
    {"eml_scalar_sign", "sign", "double"},
    {"mtimes", "", "double"},
    {"cos", "", "double"},
    {"eml_scalar_cos", "cos", "double"},
    {"sin", "", "double"},
    {"eml_scalar_sin", "sin", "double"},
    {"mpower", "", "double"},
    {"power", "mpower", "double"},
    {"eml_scalar_eg", "power", "double"},
    {"eml_scalexp_alloc", "power", "double"},
    {"floor", "power", "double"},
    {"eml_scalar_floor", "floor", "double"},
    {"mldivide", "", "double"},
    {"eml_lusolve", "mldivide", "double"},
    {"eml_index_class", "eml_lusolve", ""},
    {"eml_index_class", "eml_lusolve!lusolveNxN", ""},
    {"eml_xgetrf", "eml_lusolve!lusolveNxN", "double"},
    {"eml_lapack_xgetrf", "eml_xgetrf", "double"},
    {"eml_matlab_zgetrf", "eml_lapack_xgetrf", "double"},
    {"realmin", "eml_matlab_zgetrf", "char"},
    {"eml_realmin", "realmin", "char"},
    {"eml_float_model", "eml_realmin", "char"},
    {"eps", "eml_matlab_zgetrf", "char"},
    {"eml_is_float_class", "eps", "char"},
    {"eml_eps", "eps", "char"},
    {"eml_float_model", "eml_eps", "char"},
    {"min", "eml_matlab_zgetrf", "double"},
    {"eml_min_or_max", "min", "char"},
    {"eml_scalar_eg", "eml_min_or_max", "double"},
    {"eml_scalexp_alloc", "eml_min_or_max", "double"},
    {"eml_index_class", "eml_min_or_max", ""},
    {"eml_scalar_eg", "eml_min_or_max!eml_bin_extremum", "double"},
    {"colon", "eml_matlab_zgetrf", "double"},
    {"floor", "colon", "double"},
    {"intmin", "colon!checkrange", "char"},
    {"intmax", "colon!checkrange", "char"},
    {"intmin", "colon!eml_integer_colon_dispatcher", "char"},
    {"intmax", "colon!eml_integer_colon_dispatcher", "char"},
    {"eml_isa_uint", "colon!eml_integer_colon_dispatcher", "coder.internal.indexInt"},
    {"eml_unsigned_class", "colon!eml_integer_colon_dispatcher", "char"},
    {"eml_index_class", "colon!eml_integer_colon_dispatcher", ""},
    {"eml_index_class", "colon!eml_signed_integer_colon", ""},
    {"intmax", "colon!eml_signed_integer_colon", "char"},
    {"eml_isa_uint", "colon!eml_signed_integer_colon", "coder.internal.indexInt"},
    {"eml_index_plus", "colon!eml_signed_integer_colon", "double"},
    {"eml_index_class", "eml_index_plus", ""},
    {"eml_int_forloop_overflow_check", "colon!eml_signed_integer_colon", ""},
    {"intmax", "eml_int_forloop_overflow_check", "char"},
    {"eml_index_class", "eml_matlab_zgetrf", ""},
    {"eml_index_plus", "eml_matlab_zgetrf", "double"},
    {"eml_int_forloop_overflow_check", "eml_matlab_zgetrf", ""},
    {"eml_index_minus", "eml_matlab_zgetrf", "double"},
    {"eml_index_class", "eml_index_minus", ""},
    {"eml_index_minus", "eml_matlab_zgetrf", "coder.internal.indexInt"},
    {"eml_index_times", "eml_matlab_zgetrf", "coder.internal.indexInt"},
    {"eml_index_class", "eml_index_times", ""},
    {"eml_index_plus", "eml_matlab_zgetrf", "coder.internal.indexInt"},
    {"eml_ixamax", "eml_matlab_zgetrf", "double"},
    {"eml_blas_inline", "eml_ixamax", ""},
    {"length", "eml_ixamax", "double"},
    {"eml_index_class", "eml_ixamax", ""},
    {"eml_index_class", "eml_ixamax!eml_blas_ixamax", ""},
    {"eml_refblas_ixamax", "eml_ixamax!eml_blas_ixamax", "double"},
    {"eml_index_class", "eml_refblas_ixamax", ""},
    {"eml_xcabs1", "eml_refblas_ixamax", "double"},
    {"abs", "eml_xcabs1", "double"},
    {"eml_scalar_abs", "abs", "double"},
    {"eml_int_forloop_overflow_check", "eml_refblas_ixamax", ""},
    {"eml_index_plus", "eml_refblas_ixamax", "coder.internal.indexInt"},
    {"eml_xswap", "eml_matlab_zgetrf", "double"},
    {"eml_blas_inline", "eml_xswap", ""},
    {"eml_index_class", "eml_xswap", ""},
    {"eml_refblas_xswap", "eml_xswap", "double"},
    {"eml_index_class", "eml_refblas_xswap", ""},
    {"abs", "eml_refblas_xswap", "coder.internal.indexInt"},
    {"eml_scalar_abs", "abs", "coder.internal.indexInt"},
    {"eml_int_forloop_overflow_check", "eml_refblas_xswap", ""},
    {"eml_index_plus", "eml_refblas_xswap", "coder.internal.indexInt"},
    {"eml_div", "eml_matlab_zgetrf", "double"},
    {"eml_xgeru", "eml_matlab_zgetrf", "double"},
    {"eml_blas_inline", "eml_xgeru", ""},
    {"eml_xger", "eml_xgeru", "double"},
    {"eml_blas_inline", "eml_xger", ""},
    {"intmax", "eml_xger", "char"},
    {"min", "eml_xger", "coder.internal.indexInt"},
    {"eml_min_or_max", "min", "char"},
    {"eml_scalar_eg", "eml_min_or_max", "coder.internal.indexInt"},
    {"eml_scalexp_alloc", "eml_min_or_max", "coder.internal.indexInt"},
    {"eml_index_class", "eml_min_or_max", ""},
    {"eml_scalar_eg", "eml_min_or_max!eml_bin_extremum", "coder.internal.indexInt"},
    {"mtimes", "eml_xger", "coder.internal.indexInt"},
    {"eml_index_class", "eml_xger", ""},
    {"eml_refblas_xger", "eml_xger", "double"},
    {"eml_refblas_xgerx", "eml_refblas_xger", "double"},
    {"eml_index_class", "eml_refblas_xgerx", ""},
    {"abs", "eml_refblas_xgerx", "coder.internal.indexInt"},
    {"eml_scalar_abs", "abs", "coder.internal.indexInt"},
    {"eml_index_minus", "eml_refblas_xgerx", "coder.internal.indexInt"},
    {"eml_int_forloop_overflow_check", "eml_refblas_xgerx", ""},
    {"eml_index_plus", "eml_refblas_xgerx", "coder.internal.indexInt"},
    {"eml_index_plus", "eml_refblas_xgerx", "double"},
    {"eml_warning", "eml_lusolve!warn_singular", "char"},
    {"eml_scalar_eg", "eml_lusolve!lusolveNxN", "double"},
    {"eml_int_forloop_overflow_check", "eml_lusolve!lusolveNxN", ""},
    {"eml_xtrsm", "eml_lusolve!lusolveNxN", "char"},
    {"eml_blas_inline", "eml_xtrsm", ""},
    {"mtimes", "eml_xtrsm", "double"},
    {"eml_index_class", "eml_xtrsm", ""},
    {"eml_scalar_eg", "eml_xtrsm", "double"},
    {"eml_refblas_xtrsm", "eml_xtrsm", "char"},
    {"eml_scalar_eg", "eml_refblas_xtrsm", "double"},
    {"eml_index_minus", "eml_refblas_xtrsm", "double"},
    {"eml_index_class", "eml_refblas_xtrsm", ""},
    {"eml_index_times", "eml_refblas_xtrsm", "coder.internal.indexInt"},
    {"eml_index_plus", "eml_refblas_xtrsm", "coder.internal.indexInt"},
    {"eml_int_forloop_overflow_check", "eml_refblas_xtrsm", ""},
    {"eml_index_plus", "eml_refblas_xtrsm", "double"},
    {"intmin", "eml_refblas_xtrsm", "char"},
    {"eml_div", "eml_refblas_xtrsm", "double"},
    {"abs", "", "double"},
};
// Follows the table's size by itself, but the descriptors do not: firstResolvedRow is an index
// into the trace and resolvedRowCount is the number of distinct calls from there on. A row
// inserted before index 25 would shift c2's start away from its "sign" row, so the descriptors
// must change together with the table.
constexpr int kTraceLength = static_cast<int>(sizeof kResolutionTrace / sizeof kResolutionTrace[0]);

// A linear search that returns a reference into the constant table, so the result stays valid for
// the whole run and must not be freed.
const LibraryFile& libraryFile(const char* name) {
  for (const LibraryFile& file : kLibrary)
    if (std::strcmp(file.name, name) == 0) return file;
  // The fallback keeps the reference valid, but a name absent from the table would silently get
  // the folder, extension and time stamps of "abs". A new trace row therefore needs its library
  // row too.
  return kLibrary[0];  // every traced name is in the library table (checked by the tests)
}

// Compares the text and not the pointers, since equal string literals need not share an address.
// All three parts must agree: mtimes called from "" and mtimes called from eml_xgemm are different
// calls although both have the type double.
bool sameCall(const ResolvedCall& a, const ResolvedCall& b) {
  return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.caller, b.caller) == 0 &&
         std::strcmp(a.dominantType, b.dominantType) == 0;
}

// The path of a library file, and of a subfunction within it ("file!sub").
void libraryPath(char* buffer, std::size_t size, const char* function) {
  // The subfunction part, if present, starts at the '!'. For "eml_min_or_max!eml_bin_extremum" the
  // length below becomes 14, file becomes "eml_min_or_max", and the path ends in
  // "eml/eml_min_or_max.m!eml_bin_extremum".
  const char* bang = std::strchr(function, '!');
  // Holds a file name of up to 63 characters. A longer one would be cut by snprintf and then miss
  // its row in the library table.
  char file[64];
  std::size_t length = bang != nullptr ? static_cast<std::size_t>(bang - function) : std::strlen(function);
  // The precision in "%.*s" stops the copy before the '!', and snprintf adds the terminating zero
  // that the strcmp lookup needs.
  std::snprintf(file, sizeof file, "%.*s", static_cast<int>(length), function);
  const LibraryFile& library = libraryFile(file);
  // The extension goes between the file name and the '!', so the subfunction is appended last,
  // with its '!' still in front. Without a subfunction an empty string takes that place.
  std::snprintf(buffer, size, "%s%s/%s%s%s", kLibraryRoot, library.folder, file, library.extension,
                bang != nullptr ? bang : "");
}

// Exports the text as one row of characters without its terminating zero: "eye" has the dimensions
// 1 by 3 and "" has 1 by 0. The new array goes to setStructField, which duplicates and destroys
// it, so callers need not free it.
host::mxArray* exportText(const char* text) {
  const std::uint32_t dims[2] = {1, static_cast<std::uint32_t>(std::strlen(text))};
  return exportValue("y", text, kTypeText, Complexity::kReal, kLayoutColumnMajor, dims);
}
// The empty dimension list marks a single value, in contrast to exportText, which passes two
// dimensions.
host::mxArray* exportUint32(std::uint32_t value) {
  return exportValue("y", &value, kTypeUint32, Complexity::kReal, kLayoutRowMajor, {});
}
// Scalar export like exportUint32, but in double; used for the numeric members of the interface
// lists.
host::mxArray* exportDouble(double value) {
  return exportValue("y", &value, kTypeDouble, Complexity::kReal, kLayoutRowMajor, {});
}

// One element of an interface list: "size" [rows columns], "type" {base 10, fixpt []},
// "complexity" 0.
void setInterfaceElement(host::mxArray* list, const char* listName, std::uint32_t index, int width) {
  // Rows first, then columns: a port of width 4 gives [4 1] and a scalar gives [1 1]. The pair
  // itself is exported as a 1-by-2 row.
  const double size[2] = {static_cast<double>(width), 1.0};
  const std::uint32_t sizeDims[2] = {1, 2};
  host::mxArray* sizeValue =
      exportValue("y", size, kTypeDouble, Complexity::kReal, kLayoutColumnMajor, sizeDims);
  // The first element's calls add the fields to the list, so the order of the calls in this
  // function sets the field order: size, type, complexity.
  setStructField(list, sizeValue, "size", listName, index);
  const char* typeFields[2] = {"base", "fixpt"};
  // Both fields are created together with the struct because mxSetField, unlike setStructField,
  // does not add a missing field.
  host::mxArray* type = host::mxCreateStructMatrix(1, 1, 2, typeFields);
  // mxSetField stores the array itself, so the type struct owns both members from here on and they
  // must not be destroyed separately.
  host::mxSetField(type, 0, "base", exportDouble(10.0));
  host::mxSetField(type, 0, "fixpt", host::mxCreateDoubleMatrix(0, 0, host::mxREAL));
  // The type must be complete before this call: setStructField stores a duplicate and destroys the
  // original, so the pointer is dead afterwards.
  setStructField(list, type, "type", listName, index);
  setStructField(list, exportDouble(0.0), "complexity", listName, index);
}

// Makes a 1-by-count struct array with one element per width; widths must hold at least count
// entries. With a count of 0 the loop does not run and the result is a 1-by-0 struct array without
// fields, since the fields are added only while elements are filled.
host::mxArray* interfaceList(const char* listName, int count, const int* widths) {
  // Created without fields; the OwnedArray holds the list while its elements are filled, until
  // release hands it to the caller.
  OwnedArray list(host::mxCreateStructMatrix(1, static_cast<host::mwSize>(count), 0, nullptr));
  for (int k = 0; k < count; ++k)
    setInterfaceElement(list.get(), listName, static_cast<std::uint32_t>(k), widths[k]);
  return list.release();
}

}  // namespace

// Allocates nothing: the matrix stays the caller's and must already be a real double array with
// room for at least four elements, because neither its type nor its size is tested here.
void chartCheckSum(const ChartDescriptor& d, host::mxArray* matrix) {
  double* values = host::mxGetPr(matrix);
  for (int k = 0; k < 4; ++k) values[k] = d.checkSum[k];
}

// The five field names are fixed when the struct is created, and each mxSetField below passes a
// finished array into it. The caller receives the whole struct and owns everything in it.
host::mxArray* chartAutoinheritanceInfo(const ChartDescriptor& d) {
  const char* fields[5] = {"checksum", "inputs", "parameters", "outputs", "locals"};
  OwnedArray info(host::mxCreateStructMatrix(1, 1, 5, fields));
  host::mxSetField(info.get(), 0, "checksum", host::mxCreateString(d.interfaceChecksum));
  // One scratch buffer serves the inputs, the parameters and the outputs in turn, which works
  // because interfaceList reads the widths before the next loop overwrites them. Each of the three
  // counts must therefore stay within kMaxChartParameters, not only the parameter count.
  int widths[kMaxChartParameters];
  // For c2 the inputs x, F12 and M23 give the widths 4, 1, 1.
  for (int k = 0; k < d.inputCount; ++k) widths[k] = d.inputs[k].width;
  host::mxSetField(info.get(), 0, "inputs", interfaceList("inputs", d.inputCount, widths));
  // Each parameter is described as a scalar, so its size in the list comes out as [1 1].
  for (int k = 0; k < d.parameterCount; ++k) widths[k] = 1;
  host::mxSetField(info.get(), 0, "parameters", interfaceList("parameters", d.parameterCount, widths));
  for (int k = 0; k < d.outputCount; ++k) widths[k] = d.outputs[k].width;
  host::mxSetField(info.get(), 0, "outputs", interfaceList("outputs", d.outputCount, widths));
  // No locals are listed; the field holds an empty 0-by-0 double matrix.
  host::mxSetField(info.get(), 0, "locals", host::mxCreateDoubleMatrix(0, 0, host::mxREAL));
  return info.release();
}

// Fills one struct element per distinct call, in trace order. A call counts as repeated only if it
// occurs earlier in this chart's own part of the trace, so the descriptor's start row decides what
// is listed as well as where the walk begins.
host::mxArray* chartResolvedFunctionsInfo(const ChartDescriptor& d) {
  const std::uint32_t count = static_cast<std::uint32_t>(d.resolvedRowCount);
  // A single size gives a count-by-1 struct array. Its length is fixed here, before the trace is
  // walked, so a resolvedRowCount above the number of distinct calls would leave elements with
  // empty fields at the end, and a smaller one would cut the list short.
  OwnedArray info(createStructArray("nameCaptureInfo", std::span<const std::uint32_t>(&count, 1)));
  std::uint32_t row = 0;
  // t walks the trace while row counts the elements written, so row falls behind by one with each
  // repeated call. The test on row keeps the writes inside the struct array.
  for (int t = d.firstResolvedRow; t < kTraceLength && row < count; ++t) {
    const ResolvedCall& call = kResolutionTrace[t];
    bool seen = false;
    // The search starts at the chart's first row and not at 0. The call of mtimes from "" with
    // type double stands at index 16 and again at 27: a walk from 0 skips the second, while c2,
    // starting at 25, must list it.
    for (int earlier = d.firstResolvedRow; earlier < t && !seen; ++earlier)
      seen = sameCall(kResolutionTrace[earlier], call);
    // Skipping without advancing row keeps the elements gapless.
    if (seen) continue;

    // Stays empty for a call made by the chart's own code, so the context field is then empty text
    // and not a path.
    char context[256] = "";
    if (call.caller[0] != '\0') libraryPath(context, sizeof context, call.caller);
    char resolved[256];
    libraryPath(resolved, sizeof resolved, call.name);
    // Both the path above and the time stamps below come from the row of the called function; the
    // caller contributes only its path.
    const LibraryFile& file = libraryFile(call.name);
    // A borrowed pointer: info keeps the ownership until the release after the loop.
    host::mxArray* s = info.get();
    // Row 0 adds the eight fields, which fixes their order in the struct; later rows find them
    // present. Each exported value is duplicated into the element and then destroyed by
    // setStructField, so nothing is left to free here.
    setStructField(s, exportText(context), "context", "nameCaptureInfo", row);
    setStructField(s, exportText(call.name), "name", "nameCaptureInfo", row);
    setStructField(s, exportText(call.dominantType), "dominantType", "nameCaptureInfo", row);
    setStructField(s, exportText(resolved), "resolved", "nameCaptureInfo", row);
    setStructField(s, exportUint32(file.fileTimeLo), "fileTimeLo", "nameCaptureInfo", row);
    // The table stores low words only, so this high word and the one for mFileTimeHi are written
    // as 0. They are still exported as uint32, like the low words.
    setStructField(s, exportUint32(0), "fileTimeHi", "nameCaptureInfo", row);
    setStructField(s, exportUint32(file.mFileTimeLo), "mFileTimeLo", "nameCaptureInfo", row);
    setStructField(s, exportUint32(0), "mFileTimeHi", "nameCaptureInfo", row);
    ++row;
  }
  // The finished struct leaves the OwnedArray before the call, so this function no longer destroys
  // it; the caller receives what the post-processing returns and not the info pointer itself.
  return postProcessNameCapture(info.release());
}

}  // namespace quarvelin
