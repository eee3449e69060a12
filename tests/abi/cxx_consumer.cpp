// kem.h compiled as C++: declarations keep C linkage.
#include <kem/kem.h>

int main() {
    kem_object_tracking_config cfg;
    return kem_object_tracking_get_default_config(&cfg) == kem_success && cfg.version.major == 1 ? 0 : 1;
}
