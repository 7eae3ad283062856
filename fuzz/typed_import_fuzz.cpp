// Fuzz target: the typed import with arbitrary arrays, element types, shapes, layouts, complexity
// and strictness, under an armed trap; and the export of arbitrary C data with its strict
// re-import. Input: a mode (import by name, import by a reference, import under a parent
// identifier, export and re-import), strictness, type, complexity, layout, the dimension count
// and sizes, an allocation made to fail (one in four inputs), then the array (fuzz_input.h) or
// the C data.
//
// What must hold: the import consumes its array on every path; a raise leaves the destination
// untouched and carries a message; nothing writes beyond the destination the sizes describe
// (AddressSanitizer); an export answers an array of the type's class and count, and importing
// it back strictly gives the same values; nothing is left alive after the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bridge/element_access.h"
#include "bridge/element_type.h"
#include "bridge/error_trap.h"
#include "bridge/export.h"
#include "bridge/import.h"
#include "fuzz/fuzz_input.h"

namespace {

const std::vector<const char*> kWords = {"xt", "g", "embedded.fi", "double", "int8"};

constexpr int kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, -1, 100};
constexpr int kFill = 0xA5;

// The C storage of one element of `type` as a caller provides it (0: none).
std::size_t storageWidth(int type) {
  if (type == quarvelin::kTypeEnumeration) return 4;  // imported as int32
  return quarvelin::cElementWidth(type);
}

struct Call {
  int status = quarvelin::kTrapReturned;  // kTrapErrorWithMessage: a raise landed in the trap
  std::string message;
  refhost::CallOutcome outcome;
};

// Runs `work` as one MEX call entered as mexFunction enters, under an armed trap; `after` runs
// in the same call once the work returned or its raise landed.
template <class Work, class After>
Call protectedCall(Work&& work, After&& after) {
  Call call;
  call.outcome = refhost::runMexCall([&] {
    quarvelin::TrapStateScope scope;
    call.status = quarvelin::runProtected(work);
    if (call.status != quarvelin::kTrapReturned) call.message = quarvelin::messageText();
    after();
  });
  fuzz::expectNothingReclaimed(call.outcome, "import or export");
  if (call.status != quarvelin::kTrapReturned && call.message.empty())
    fuzz::fault("a raise without a message");
  return call;
}

bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The drawn strictness and complexity as the import and export take them: any value but 0
// (kConverting, kReal) counts as strict or complex, the drawn ones included.
quarvelin::ImportMatch matchOf(int strict) { return static_cast<quarvelin::ImportMatch>(strict); }
quarvelin::Complexity complexityOf(int complex) {
  return static_cast<quarvelin::Complexity>(complex);
}

void importCase(fuzz::Input& input, int mode, int strict, int type, int complex, int layout,
                const std::vector<std::uint32_t>& dims, std::size_t count, long failing) {
  const std::size_t bytes = count * storageWidth(type) * (complex ? 2 : 1);
  std::unique_ptr<std::uint8_t[]> destination(new std::uint8_t[bytes]);
  std::memset(destination.get(), kFill, bytes);
  const quarvelin::DataIdentifier parent{"parent", nullptr};
  const quarvelin::DataIdentifier child{"child", &parent};
  const std::span<const std::uint32_t> sizes(dims.data(), dims.size());

  host::mxArray* target = nullptr;  // the array a reference designates; the caller's
  Call call = protectedCall(
      [&] {
        host::mxArray* array = input.array();
        if (mode == 1) {
          target = array;
          array = host::emlrtCreateReference(target);
        }
        refhost::failAllocationAt(failing);
        if (mode == 2) {
          quarvelin::importIdentified(&child, array, destination.get(), matchOf(strict), type,
                                      complexityOf(complex), layout, sizes);
        } else {
          quarvelin::importNamed("xt", array, destination.get(), matchOf(strict), type,
                                 complexityOf(complex), layout, sizes);
        }
      },
      [&] {
        refhost::failAllocationAt(0);
        if (target != nullptr) host::mxDestroyArray(target);
      });
  refhost::failAllocationAt(0);
  if (call.status != quarvelin::kTrapReturned || call.outcome.failed) {
    for (std::size_t k = 0; k < bytes; ++k)
      if (destination[k] != kFill) fuzz::fault("a failed import changed its destination", call.message);
  }
}

void exportCase(fuzz::Input& input, int type, int complex, int layout,
                const std::vector<std::uint32_t>& dims, std::size_t count, long failing) {
  const bool text = type == quarvelin::kTypeText;
  const std::size_t width = text ? 1 : storageWidth(type);
  const std::size_t bytes = count * width * (complex && !text ? 2 : 1);
  std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[bytes]);
  input.bytes(source.get(), bytes);
  const std::span<const std::uint32_t> sizes(dims.data(), dims.size());

  Call call = protectedCall([&] {
    refhost::failAllocationAt(failing);
    host::mxArray* exported =
        quarvelin::exportValue("y", source.get(), type, complexityOf(complex), layout, sizes);
    if (exported == nullptr) fuzz::fault("an export without an array");
    const host::mxClassID expected = quarvelin::classOfElementType(type);
    if (host::mxGetClassID(exported) != expected) fuzz::fault("an export of another class");
    // a text is made of the first bytes, which the host reads as UTF-8: never more characters
    const std::size_t elements = host::mxGetNumberOfElements(exported);
    if (text ? elements > count : elements != count) fuzz::fault("an export of another count");
    // a type the C side can hold comes back strictly as it went out (char and logical arrays
    // cannot hold imaginary parts)
    const bool holdsImaginary = expected != host::mxCHAR_CLASS && expected != host::mxLOGICAL_CLASS;
    if (text || width == 0 || (complex && !holdsImaginary)) {
      host::mxDestroyArray(exported);
      return;
    }
    const std::size_t values = count * (complex ? 2 : 1);
    std::unique_ptr<std::uint8_t[]> back(new std::uint8_t[bytes]);
    quarvelin::importNamed("y", exported, back.get(), quarvelin::ImportMatch::kStrict, type,
                           complexityOf(complex), layout, sizes);
    for (std::size_t k = 0; k < values; ++k) {
      if (!sameValue(quarvelin::readCElement(type, source.get(), k),
                     quarvelin::readCElement(type, back.get(), k)))
        fuzz::fault("an exported value came back different", std::to_string(k));
    }
  }, [] { refhost::failAllocationAt(0); });
  refhost::failAllocationAt(0);
  (void)call;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::freshSession();
  const int arraysBefore = refhost::liveArrays();
  const int allocationsBefore = refhost::liveAllocations();
  {
    fuzz::Input input(data, size, kWords);
    const int mode = static_cast<int>(input.below(4));
    const int strict = static_cast<int>(input.below(3)) * 3 % 4;  // 0, 3, 2: any non-zero is strict
    const int type = kTypes[input.below(sizeof kTypes / sizeof kTypes[0])];
    const int complex = static_cast<int>(input.below(3)) * 2 % 3;  // 0, 2, 1
    const int layout = static_cast<int>(input.below(3));
    const unsigned dimCount = input.below(19);
    std::vector<std::uint32_t> dims(dimCount);
    std::size_t count = 1;
    for (std::uint32_t& d : dims) {
      d = input.below(5);
      if (count * (d == 0 ? 1 : d) > 256) d = 1;
      count *= d;
    }
    const long failing = input.below(4) == 0 ? 1 + input.below(16) : 0;
    if (mode == 3) {
      exportCase(input, type, complex, layout, dims, count, failing);
    } else {
      importCase(input, mode, strict, type, complex, layout, dims, count, failing);
    }
  }
  fuzz::freshSession();
  fuzz::expectNothingLeaked(arraysBefore, allocationsBefore);
  return 0;
}
