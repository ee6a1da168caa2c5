/*
 * Keeps the application's key window in step with its windows' lifetimes and hands the window's
 * frame to the root view.
 */
#include "UIWindow.h"

#include "ServiceLog.h"
#include "UIApplication.h"

UIWindow::UIWindow(CGRect frame)
{
    setFrame(frame);
}

UIWindow::~UIWindow()
{
    auto app = UIApplication::sharedApplication();
    // Without this the application would go on naming a destroyed window.
    if (app->keyWindow() == this)
        app->setKeyWindow(nullptr);
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller)
{
    m_rootViewController = std::move(controller);
    // The frame is copied once: resizing the window later, or giving the controller another view,
    // updates nothing.
    if (m_rootViewController && m_rootViewController->view())
        m_rootViewController->view()->setFrame(frame());
}

void UIWindow::makeKeyAndVisible()
{
    UIApplication::sharedApplication()->setKeyWindow(this);
    auto f = frame();
    serviceLog("uikit", "window " + std::to_string(static_cast<int>(f.width)) + "x" +
                            std::to_string(static_cast<int>(f.height)) + " is key and visible (headless)");
}

bool UIWindow::isKeyWindow() const
{
    return UIApplication::sharedApplication()->keyWindow() == this;
}
