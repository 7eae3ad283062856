// The "sf_get_check_sum" command: the check sums of the machine, its build and its charts.
#include <cstdint>
#include <cstring>

#include "bridge/integer_conversion.h"
#include "charts/charts.h"
#include "machine/machine_commands.h"

namespace quarvelin {
namespace {

constexpr std::size_t kCheckSumTextSize = 20;  // 19 characters and a terminator

struct CheckSumKind {
  const char* kind;
  double values[4];
};

constexpr double kModuleCheckSum[4] = {4050858978.0, 365811183.0, 3260325278.0, 2647804772.0};

constexpr CheckSumKind kFixedKinds[] = {
    {"machine", {750154354.0, 2063987229.0, 2260629992.0, 4142923193.0}},
    {"exportedFcn", {0.0, 0.0, 0.0, 0.0}},
    {"makefile", {3072666311.0, 4021799717.0, 221006345.0, 2718908948.0}},
    {"target", {3564696471.0, 678668628.0, 1090454852.0, 3896867807.0}},
};

void fill(host::mxArray* matrix, const double (&values)[4]) {
  double* elements = host::mxGetPr(matrix);
  for (int k = 0; k < 4; ++k) elements[k] = values[k];
}

// Fills the matrix for `kind`; false when the kind is not one of the table's.
bool fillByKind(host::mxArray* matrix, const char* kind, int nrhs, const host::mxArray* prhs[]) {
  for (const CheckSumKind& fixed : kFixedKinds) {
    if (std::strcmp(kind, fixed.kind) == 0) {
      fill(matrix, fixed.values);
      return true;
    }
  }
  if (std::strcmp(kind, "chart") != 0 || nrhs != 3) return false;
  // an unknown chart number leaves the four zeros the matrix was created with
  switch (toUint32(host::mxGetScalar(prhs[2]))) {
    case 2:
      c2_Quarvelin_chartCheckSum(matrix);
      break;
    case 3:
      c3_Quarvelin_chartCheckSum(matrix);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

// "sf_get_check_sum" [kind [chart number]]: a new 1-by-4 double matrix in plhs[0]. A kind that
// the table does not know is declined, and the matrix made for it is destroyed again.
int handleCheckSumCommand(int /*nlhs*/, host::mxArray* plhs[], int nrhs,
                          const host::mxArray* prhs[]) {
  if (nrhs < 1 || !host::mxIsChar(prhs[0])) return 0;
  char command[kCheckSumTextSize];
  readCommandText(prhs[0], command, sizeof command);
  if (std::strcmp(command, "sf_get_check_sum") != 0) return 0;

  host::mxArray* matrix = host::mxCreateDoubleMatrix(1, 4, host::mxREAL);
  if (nrhs < 2 || !host::mxIsChar(prhs[1])) {
    fill(matrix, kModuleCheckSum);
  } else {
    char kind[kCheckSumTextSize];
    readCommandText(prhs[1], kind, sizeof kind);
    if (!fillByKind(matrix, kind, nrhs, prhs)) {
      host::mxDestroyArray(matrix);
      return 0;
    }
  }
  plhs[0] = matrix;
  return 1;
}

}  // namespace quarvelin
