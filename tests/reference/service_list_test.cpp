// The reference build binds every service of the seam's one list (host/service_list.inc): the
// reference host the array and MEX services, the simulation host the debugger run-time. Each
// entry is taken here under the list's type, so a service the build leaves undefined fails
// this program's link and one of another type fails its compilation.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/debugger.h"
#include "host/matrix.h"
#include "host/simblock.h"

namespace {

using namespace host;

struct BoundService {
  std::string library;
  std::string name;
  void (*address)();  // the binding's definition, under the list's type
};

template <class Function>
void (*addressOf(Function* function))() {
  return reinterpret_cast<void (*)()>(function);
}

std::vector<BoundService> boundServices() {
  return {
#define QUARVELIN_SERVICE(library, name, result, parameters, arguments) \
  {#library, #name, addressOf(static_cast<result(*) parameters>(&host::name))},
#define QUARVELIN_STEP_SERVICE(library, name, result, parameters, arguments) \
  {#library, #name, addressOf(static_cast<result(*) parameters>(&host::bound::name))},
#include "host/service_list.inc"
  };
}

TEST(ServiceListTest, EveryServiceIsBoundOnceUnderItsPlatformLibrary) {
  const std::set<std::string> libraries = {"libmx",         "libmex",   "libut",
                                           "libmwmathutil", "libemlrt", "libfixedpoint",
                                           "debugger"};
  const std::vector<BoundService> services = boundServices();
  std::set<std::string> names;
  std::set<std::string> librariesSeen;
  std::set<void (*)()> definitions;
  for (const BoundService& service : services) {
    EXPECT_TRUE(definitions.insert(service.address).second) << service.name << " shares a definition";
    EXPECT_TRUE(libraries.count(service.library)) << service.name << " in " << service.library;
    EXPECT_TRUE(names.insert(service.name).second) << service.name << " is listed twice";
    librariesSeen.insert(service.library);
  }
  EXPECT_EQ(librariesSeen, libraries);
  // the step operations are listed under their own names (their bindings sit in host::bound)
  EXPECT_TRUE(names.count("debug_chart_call"));
  EXPECT_TRUE(names.count("debug_array_bounds_check"));
}

}  // namespace
