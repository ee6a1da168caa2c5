#pragma once
// The main screen. Headless: a fixed size in points, as a phone of the
// product's reference size would report.
struct CGRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const CGRect&) const = default;
};

class UIScreen {
public:
    static UIScreen& mainScreen()
    {
        static UIScreen screen;
        return screen;
    }
    CGRect bounds() const { return {0, 0, 390, 844}; }
};
