// A fresh load of the module: the at-exit function, the module's own state, the host's state
// about the module. Apart from the rest, so that programs that never reload need not link the
// module.
#include "bindings/reference/array_store.h"
#include "gateway/simulink.h"

namespace refhost {

void reloadModule() {
  // an unload runs the module's at-exit function first
  if (void (*atExit)() = detail::resetModuleLife()) atExit();
  quarvelin::resetModuleForLoad();
  detail::resetModuleLife();
  detail::resetHostState();
}

}  // namespace refhost
