// The shape-driven bodies of the charts' marshalling callbacks.
#include "charts/marshalling.h"

#include <cstdint>
#include <cstring>
#include <span>

#include "bridge/element_type.h"
#include "bridge/export.h"
#include "bridge/import.h"
#include "charts/owned_array.h"

namespace quarvelin {
namespace {

// The export and import dimensions of a shape: none for a scalar, N for a vector, rows and
// columns for a matrix; and its layout (column-major, 0 for a scalar).
struct ShapeDims {
  std::uint32_t dims[2];
  int count;
  int layout;
  int elements;
};
ShapeDims dimsOf(Shape shape) {
  ShapeSize size = shapeSize(shape);
  ShapeDims d{{static_cast<std::uint32_t>(size.rows), static_cast<std::uint32_t>(size.columns)},
              0, kLayoutColumnMajor, size.rows * size.columns};
  if (shape == Shape::kScalar) {
    d.layout = kLayoutRowMajor;
  } else {
    d.count = size.columns == 1 ? 1 : 2;
  }
  return d;
}

}  // namespace

host::mxArray* marshalOutShape(Shape shape, const void* address) {
  ShapeDims d = dimsOf(shape);
  double buffer[kMaxShapeElements];
  std::memcpy(buffer, address, sizeof(double) * static_cast<std::size_t>(d.elements));
  return exportValue("y", buffer, kTypeDouble, Complexity::kReal, d.layout,
                     std::span<const std::uint32_t>(d.dims, static_cast<std::size_t>(d.count)));
}

void marshalInShape(Shape shape, host::mxArray* value, const char* name, void* destination) {
  OwnedArray owned(value);
  ShapeDims d = dimsOf(shape);
  DataIdentifier identifier{name, nullptr};
  double buffer[kMaxShapeElements];
  importIdentified(&identifier, makeReference(owned.get()), buffer, ImportMatch::kStrict,
                   kTypeDouble, Complexity::kReal, d.layout,
                   std::span<const std::uint32_t>(d.dims, static_cast<std::size_t>(d.count)));
  owned.reset();
  double* target = static_cast<double*>(destination);
  for (int k = 0; k < d.elements; ++k) target[k] = buffer[k];
}

}  // namespace quarvelin
