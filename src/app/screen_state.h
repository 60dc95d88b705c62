#pragma once

namespace brimvale::app {

// Base of every screen's state class: its fields change only inside
// setState, which rebuilds the screen's content from them at once.
class ScreenState {
public:
    virtual ~ScreenState() = default;
    virtual void rebuild() = 0;

protected:
    template <typename Change> void setState(Change change)
    {
        change();
        rebuild();
    }
};

} // namespace brimvale::app
