// The hook tables; the layers above fill them when they start up.
#include "runtime/hooks.h"

namespace nuv::hooks {

Entropy g_entropy{};
Objects g_objects{};
Events g_events{};
Faces g_faces{};
Imaging g_imaging{};
Drawing g_drawing{};
Evaluator g_evaluator{};
Syntax g_syntax{};
Tracer g_tracer{};
bool g_tracing = false;

}  // namespace nuv::hooks
