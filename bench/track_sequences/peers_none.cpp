// Builds without OpenCV: no peers to measure.
#include "peers.h"

namespace peers {

bool available() { return false; }
const char* version() { return ""; }
const char* name(kind k) { return k == kind::mosse ? "MOSSE" : (k == kind::kcf ? "KCF" : "CSRT"); }
bool track(kind, const frames&, run*) { return false; }

}  // namespace peers
