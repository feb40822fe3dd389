// Placeholder until this stage is built.
#include "driver/driver.h"

namespace lumo {

int lumo_main(int, char**) { return 0; }

}  // namespace lumo
