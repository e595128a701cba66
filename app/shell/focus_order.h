// The keyboard's way through a window: Tab follows the controls in the order their layouts place
// them on the screen, whatever order they were made in.
#pragma once

#include <initializer_list>
#include <vector>

class QWidget;

namespace lumenfield {

// The widgets under `roots` (each root in turn, itself first) that Tab stops at, in the order their
// layouts place them: a layout's items from first to last (the window's box layouts all run left to
// right or top to bottom), a nested layout or widget wholly where its item is. Children that no
// layout places follow their parent's laid-out ones, in the order they were made. Widgets that hand
// their focus to another (a focus proxy) are left out; hidden and disabled ones are kept, Tab passes
// them by.
std::vector<QWidget*> layoutFocusOrder(std::initializer_list<QWidget*> roots);

// Makes the focus chain of the widgets' window run through `widgets` in that order. The chain is a
// ring through the window, and where the window sits in it stays as it was: a window that has no
// focus yet is activated with the focus on the widget after it, which need not be the first.
void setFocusChain(const std::vector<QWidget*>& widgets);

} // namespace lumenfield
