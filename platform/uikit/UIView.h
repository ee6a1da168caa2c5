#pragma once
// A view: a frame in its window. Headless, so it draws nothing.
#include "UIResponder.h"
#include "UIScreen.h"

class UIView : public UIResponder {
public:
    CGRect frame() const { return m_frame; }
    void setFrame(CGRect frame) { m_frame = frame; }

private:
    CGRect m_frame;
};
