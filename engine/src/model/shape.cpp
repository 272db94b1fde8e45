/*
 * Composes two affine maps, x' = a*x + c*y + e and y' = b*x + d*y + f, applying this one first,
 * then m.
 */
#include "lumadoc/engine/document.hpp"

namespace lumadoc::engine {

Affine Affine::then(const Affine& m) const {
    Affine r;
    r.a = m.a * a + m.c * b;
    r.b = m.b * a + m.d * b;
    r.c = m.a * c + m.c * d;
    r.d = m.b * c + m.d * d;
    r.e = m.a * e + m.c * f + m.e;
    r.f = m.b * e + m.d * f + m.f;
    return r;
}

} // namespace lumadoc::engine
