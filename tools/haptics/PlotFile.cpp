// Pictures as images and files: PNG through cairo's image surface, SVG
// through its SVG surface with the picture's words added as <text>.
#include <cairo-svg.h>
#include <cairo.h>

#include <fstream>

#include "PlotCanvas.h"

// The surface keeps the pixels itself, so the context can be destroyed before the return. Flushing
// settles pending drawing, so a caller may read the pixel data directly.
cairo_surface_t* drawImage(const PlotLayout& l, const Paint& paint)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, l.width, l.height());
    cairo_t* cr = cairo_create(surface);
    PlotCanvas canvas(cr, l, false);
    paint(canvas);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

namespace {

// Cairo calls this repeatedly with pieces of the SVG; the length is passed on because a piece has
// no terminating NUL.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

bool writePicture(const std::string& path, const PlotLayout& l, const Paint& paint, std::string& error)
{
    // The match is case-sensitive: "a.SVG" is written as a PNG.
    bool svg = path.size() >= 4 && path.compare(path.size() - 4, 4, ".svg") == 0;
    if (!svg) {
        cairo_surface_t* surface = drawImage(l, paint);
        cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS)
            error = path + ": " + cairo_status_to_string(status);
        return status == CAIRO_STATUS_SUCCESS;
    }
    std::string document;
    cairo_surface_t* surface = cairo_svg_surface_create_for_stream(appendTo, &document, l.width, l.height());
    cairo_t* cr = cairo_create(surface);
    PlotCanvas canvas(cr, l, true);
    paint(canvas);
    cairo_destroy(cr);
    // Finishing pushes the last output, the closing tag included, through appendTo, so `document`
    // is complete only after this.
    cairo_surface_finish(surface);
    cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    auto close = document.rfind("</svg>");
    if (status != CAIRO_STATUS_SUCCESS || close == std::string::npos) {
        error = path + ": " + cairo_status_to_string(status);
        return false;
    }
    // Placed just before the closing tag, the words come after the shapes and so show on top of
    // them.
    document.insert(close, "<g font-family=\"sans-serif\" fill=\"rgb(15%,15%,15%)\">\n" + canvas.svgText() + "</g>\n");
    std::ofstream out(path, std::ios::binary);
    out << document;
    // A failed open or write leaves the stream in a failed state, so this one test after the flush
    // catches both.
    if (!out.flush()) {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}
