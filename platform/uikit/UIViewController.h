#pragma once
// A plain view controller: owns the view it shows.
#include <memory>

#include "UIView.h"

class UIViewController : public UIResponder {
public:
    std::shared_ptr<UIView> view() const { return m_view; }
    void setView(std::shared_ptr<UIView> view) { m_view = std::move(view); }

private:
    std::shared_ptr<UIView> m_view;
};
