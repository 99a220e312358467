// Any pixel rule's triangle and draw list, chosen by the rule the family table names.
#include "raster.h"

// L reaches only teskfake and teskreal; the other two rules never read it, so with them it may be
// null. There is no default case: a value outside these four draws nothing.
void draw_triangle(pixel_rule rule, vertex *P1, vertex *P2, vertex *P3, vertex *L) {
    switch (rule) {
    case pixel_rule::tesk_env: tesk_env::triangle(P1, P2, P3); return;
    case pixel_rule::teskenv2: teskenv2::triangle(P1, P2, P3); return;
    case pixel_rule::teskfake: teskfake::triangle(P1, P2, P3, L); return;
    case pixel_rule::teskreal: teskreal::triangle(P1, P2, P3, L); return;
    }
}

// Chooses as draw_triangle does, so a rule added to pixel_rule needs a case in both switches, or
// its whole list silently goes undrawn here.
void draw_list(pixel_rule rule, const sort_face *faces, vertex *L) {
    switch (rule) {
    case pixel_rule::tesk_env: tesk_env::draw_list(faces); return;
    case pixel_rule::teskenv2: teskenv2::draw_list(faces); return;
    case pixel_rule::teskfake: teskfake::draw_list(faces, L); return;
    case pixel_rule::teskreal: teskreal::draw_list(faces, L); return;
    }
}
