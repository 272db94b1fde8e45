/*
 * Turns one drawing object of a document into SVG markup. write_object builds the map from shape
 * units to page pixels and hands it to write_shape, which walks groups and sends each shape to the
 * picture, form or general path code. Markup is gathered in two strings, one for definitions such
 * as gradients, clips and filters and one for the body, so that the definitions can be written
 * first. SvgIds numbers those definitions and ImageCache keeps encoded pictures and the page's
 * count of picture bytes, so both must outlive the call. Outlines are mapped point by point before
 * they are written, which keeps stroke widths in page pixels.
 */
#include "svg/shape_svg.hpp"

#include <algorithm>
#include <cmath>

#include "container/byte_reader.hpp"
#include "model/limits.hpp"
#include "svg/svg_text.hpp"

namespace lumadoc::engine {
namespace {

// There are 7200 units to the inch and 96 CSS pixels to the inch, and 7200 / 96 = 75; a length of
// 750 units is therefore 10 px.
constexpr double HWPUNIT_PER_PX = 75.0;
// Groups nest only a few levels in real documents; the bound keeps hostile models safe.
constexpr int MAX_DEPTH = 16;
// Bézier handle length for a quarter ellipse.
constexpr double KAPPA = 0.5522847498;

// Carries no unit of its own: a point is in shape coordinates until PathBuilder::map is applied
// and in page pixels afterwards. A mapped point passed to move, line or cubic would be transformed
// twice.
struct Pt {
    double x = 0;
    double y = 0;
};

// A path in page pixels, built from shape coordinates through one map.
class PathBuilder {
public:
    // Keeps its own copy of the map, so one shape can be drawn through several maps, as
    // write_shape does for the shadow.
    explicit PathBuilder(const Affine& map) : m_map(map) {}

    void move(Pt p) { command('M', {p}); }
    void line(Pt p) { command('L', {p}); }
    void cubic(Pt a, Pt b, Pt c) { command('C', {a, b, c}); }
    void close() { m_d += 'Z'; }
    const std::string& data() const { return m_d; }
    bool empty() const { return m_d.empty(); }

    // Also called from outside to place arrowheads and text art where the drawn path ends up.
    Pt map(Pt p) const { return {m_map.apply_x(p.x, p.y), m_map.apply_y(p.x, p.y)}; }

private:
    // Maps the points here and writes the command letter followed by space-separated numbers.
    // Mapping only the control points is enough for curves, because an affine map of a Bézier
    // curve is the curve of the mapped points.
    void command(char c, std::initializer_list<Pt> points) {
        m_d += c;
        bool first = true;
        for (Pt p : points) {
            Pt q = map(p);
            if (!first) {
                m_d += ' ';
            }
            first = false;
            append_number(m_d, q.x);
            m_d += ' ';
            append_number(m_d, q.y);
        }
    }

    Affine m_map;
    std::string m_d;
};

// Converts to double up front, so the differences and divisions in the path code are done in
// floating point.
Pt pt(const ShapePoint& p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

// Quarter of the ellipse with conjugate radii u and v around c, from c + u to c + v.
void quarter(PathBuilder& path, Pt c, Pt u, Pt v) {
    // The path must already stand at c + u, since a cubic starts from the current point. With c =
    // (0,0), u = (10,0) and v = (0,10), the handles are about (10,5.52) and (5.52,10) and the end
    // is (0,10).
    path.cubic({c.x + u.x + KAPPA * v.x, c.y + u.y + KAPPA * v.y},
               {c.x + v.x + KAPPA * u.x, c.y + v.y + KAPPA * u.y}, {c.x + v.x, c.y + v.y});
}

// Each quarter starts where the last one ended: c + u, c + v, c - u, c - v and back to c + u. The
// radii need not be perpendicular or upright, so turned and slanted ellipses work too.
void ellipse_path(PathBuilder& path, Pt c, Pt u, Pt v) {
    Pt nu{-u.x, -u.y};
    Pt nv{-v.x, -v.y};
    path.move({c.x + u.x, c.y + u.y});
    quarter(path, c, u, v);
    quarter(path, c, v, nu);
    quarter(path, c, nu, nv);
    quarter(path, c, nv, u);
    path.close();
}

// Takes the box from points 0 and 2 as opposite corners, in whichever order they lie; with fewer
// than four points it uses the original size from the origin.
void rectangle_path(PathBuilder& path, const Shape& s) {
    double x0 = 0;
    double y0 = 0;
    double x1 = s.original_width;
    double y1 = s.original_height;
    if (s.points.size() >= 4) {
        x0 = std::min(s.points[0].x, s.points[2].x);
        x1 = std::max(s.points[0].x, s.points[2].x);
        y0 = std::min(s.points[0].y, s.points[2].y);
        y1 = std::max(s.points[0].y, s.points[2].y);
    }
    // The ratio is a percentage of half the shorter side: a 100 by 60 box with ratio 50 gets r =
    // 60 * 50 / 200 = 15. The cap at 100 stops r at half the shorter side, so the straight edges
    // never run backwards.
    double r = std::min(x1 - x0, y1 - y0) * std::min<int>(s.round_ratio, 100) / 200.0;
    // Catches square corners and also boxes with no area or a negative side, where arcs would make
    // no sense.
    if (r <= 0) {
        path.move({x0, y0});
        path.line({x1, y0});
        path.line({x1, y1});
        path.line({x0, y1});
        path.close();
        return;
    }
    // Starts just after the top-left corner and goes round clockwise. Each line has to end at the
    // next arc's centre plus its first radius; for the top right that is (x1 - r, y0 + r) + (0,
    // -r) = (x1 - r, y0).
    path.move({x0 + r, y0});
    path.line({x1 - r, y0});
    quarter(path, {x1 - r, y0 + r}, {0, -r}, {r, 0});
    path.line({x1, y1 - r});
    quarter(path, {x1 - r, y1 - r}, {r, 0}, {0, r});
    path.line({x0 + r, y1});
    quarter(path, {x0 + r, y1 - r}, {0, r}, {-r, 0});
    path.line({x0, y0 + r});
    quarter(path, {x0 + r, y0 + r}, {-r, 0}, {0, -r});
    path.close();
}

// Curves through their points: straight segments stay straight, curved ones become the cubic
// whose handles follow the neighbouring points.
void curve_path(PathBuilder& path, const Shape& s) {
    // Needs at least one point, because p[0] is read unchecked; build_path lets through only
    // shapes with two or more.
    const auto& p = s.points;
    path.move(pt(p[0]));
    for (size_t i = 1; i < p.size(); ++i) {
        // Segment i - 1 joins points i - 1 and i. A segment without an entry counts as straight,
        // so a shape with no segment list comes out as a polyline.
        bool curved = i - 1 < s.segments.size() && s.segments[i - 1] == 1;
        if (!curved) {
            path.line(pt(p[i]));
            continue;
        }
        // At either end of the curve the absent neighbour is replaced by the end point itself,
        // which keeps the indexes in range.
        Pt p0 = pt(p[i > 1 ? i - 2 : i - 1]);
        Pt p1 = pt(p[i - 1]);
        Pt p2 = pt(p[i]);
        Pt p3 = pt(p[i + 1 < p.size() ? i + 1 : i]);
        // Each handle is a sixth of the span between the points on both sides. For (0,0), (60,0),
        // (120,60), (120,120) the middle segment gets the handles (60 + 120/6, 0 + 60/6) = (80,10)
        // and (120 - 60/6, 60 - 120/6) = (110,40).
        path.cubic({p1.x + (p2.x - p0.x) / 6, p1.y + (p2.y - p0.y) / 6},
                   {p2.x - (p3.x - p1.x) / 6, p2.y - (p3.y - p1.y) / 6}, p2);
    }
    // The closing edge is a straight line back to the first point, even when the neighbouring
    // segments are curved.
    if (s.closed) {
        path.close();
    }
}

// Returns false before adding anything when the shape has no outline of its own or too few points,
// and write_shape then draws nothing for it. Callers pass a fresh builder, since the outline is
// appended to what is already there.
bool build_path(PathBuilder& path, const Shape& s) {
    switch (s.type) {
    case ShapeType::Rectangle:
    case ShapeType::Picture:
    case ShapeType::Ole:
    case ShapeType::TextArt:
    case ShapeType::Form:
    case ShapeType::Other:
        rectangle_path(path, s);
        return true;
    case ShapeType::Line:
        // Without two end points the line falls back to the diagonal of the original box.
        if (s.points.size() < 2) {
            path.move({0, 0});
            path.line({double(s.original_width), double(s.original_height)});
        } else {
            path.move(pt(s.points[0]));
            path.line(pt(s.points[1]));
        }
        return true;
    case ShapeType::Ellipse:
        // The three points are the centre and the ends of two conjugate radii. Without them the
        // ellipse is the upright one that fills the original box.
        if (s.points.size() < 3) {
            double rx = s.original_width / 2.0;
            double ry = s.original_height / 2.0;
            ellipse_path(path, {rx, ry}, {rx, 0}, {0, ry});
        } else {
            Pt c = pt(s.points[0]);
            Pt a = pt(s.points[1]);
            Pt b = pt(s.points[2]);
            ellipse_path(path, c, {a.x - c.x, a.y - c.y}, {b.x - c.x, b.y - c.y});
        }
        return true;
    case ShapeType::Arc: {
        // An arc has no fallback: the original size alone does not tell which quarter is meant.
        if (s.points.size() < 3) {
            return false;
        }
        Pt c = pt(s.points[0]);
        Pt a = pt(s.points[1]);
        Pt b = pt(s.points[2]);
        // Must come before quarter, which assumes the path stands at c + (a - c), that is at a.
        path.move(a);
        quarter(path, c, {a.x - c.x, a.y - c.y}, {b.x - c.x, b.y - c.y});
        // Kind 1 closes through the centre as a pie slice and kind 2 closes straight across as a
        // chord. Kind 0 stays open, and write_shape gives it neither fill nor shadow.
        if (s.arc_kind == 1) {
            path.line(c);
            path.close();
        } else if (s.arc_kind == 2) {
            path.close();
        }
        return true;
    }
    case ShapeType::Polygon:
    case ShapeType::Curve:
        if (s.points.size() < 2) {
            return false;
        }
        curve_path(path, s);
        return true;
    case ShapeType::Group:
    case ShapeType::None:
        return false;
    }
    return false;
}

// Converts to pixels and clamps: a width of 150 gives 2 px, while 30 gives 0.4 and is raised to
// 0.5 so that the line stays visible.
double stroke_px(const ShapeLine& line) {
    // Width 0 is the thinnest line the writer draws.
    return std::clamp(line.width / HWPUNIT_PER_PX, 0.5, 200.0);
}

// Adds attributes only, so it must be called while the element's start tag is still open. Style 0
// or an absent colour writes an explicit none.
void append_stroke(std::string& out, const ShapeLine& line) {
    if (line.style == 0 || line.color == NO_COLOR) {
        out += " stroke=\"none\"";
        return;
    }
    double w = stroke_px(line);
    out += " stroke=\"";
    append_color(out, line.color);
    out += '"';
    append_attribute(out, "stroke-width", w);
    // Dashes grow with the line but never shrink below those of a 1 px line. Style 2 at 3 px gives
    // 18 on and 9 off; at 0.5 px it gives 6 and 3.
    double u = std::max(w, 1.0);
    std::vector<double> dashes;
    switch (line.style) {
    case 2:
        dashes = {6 * u, 3 * u};
        break;
    case 3:
        dashes = {8 * u, 3 * u};
        break;
    case 4:
        dashes = {6 * u, 2 * u, u, 2 * u};
        break;
    case 5:
        dashes = {6 * u, 2 * u, u, 2 * u, u, 2 * u};
        break;
    case 6:
        dashes = {10 * u, 4 * u};
        break;
    case 7:
        // A dash of almost no length with round caps shows as a dot as wide as the line. The round
        // cap is therefore part of this style, and without it the dots would all but vanish.
        dashes = {0.01, 2 * u};
        out += " stroke-linecap=\"round\"";
        break;
    // Style 1 and unknown styles leave the dash list empty and draw a solid line.
    default:
        break;
    }
    if (!dashes.empty()) {
        out += " stroke-dasharray=\"";
        for (size_t i = 0; i < dashes.size(); ++i) {
            if (i) {
                out += ' ';
            }
            append_number(out, dashes[i]);
        }
        out += '"';
    }
}

// Hatching as a small tile of lines over the background colour.
std::string pattern_def(std::string& defs, const ShapeFill& fill, SvgIds& ids) {
    // The counter is shared by all kinds of definition, and the letter only tells them apart, so
    // each id taken from one SvgIds is different.
    std::string id = ids.prefix + "h" + std::to_string(ids.next++);
    // The tile is measured in user space, so the hatching keeps its 6-unit spacing whatever the
    // size of the shape it fills.
    defs += "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\" width=\"6\" height=\"6\">";
    // Without a background colour the tile stays see-through between its lines.
    if (fill.color != NO_COLOR) {
        defs += "<rect width=\"6\" height=\"6\" fill=\"";
        append_color(defs, fill.color);
        defs += "\"/>";
    }
    static constexpr const char* LINES[] = {
        "M0 3H6",                       // horizontal
        "M3 0V6",                       // vertical
        "M0 0L6 6",                     // back slash
        "M0 6L6 0",                     // slash
        "M0 3H6M3 0V6",                 // cross
        "M0 0L6 6M0 6L6 0",             // diagonal cross
    };
    defs += "<path d=\"";
    defs += LINES[std::clamp(fill.pattern, 0, 5)];
    defs += "\" stroke=\"";
    // Hatching without a colour of its own is drawn in black.
    append_color(defs, fill.pattern_color == NO_COLOR ? 0 : fill.pattern_color);
    defs += "\" stroke-width=\"0.7\"/></pattern>";
    return id;
}

// The first match wins: a gradient of two or more colours, then hatching, then a plain colour,
// then none. The reference goes into the open tag in out while the definition it names goes to
// defs.
void append_fill(std::string& out, std::string& defs, const ShapeFill& fill, SvgIds& ids) {
    if (fill.gradient.colors.size() >= 2) {
        out += " fill=\"url(#" + gradient_def(defs, fill.gradient, ids) + ")\"";
    } else if (fill.pattern >= 0 && fill.pattern <= 5) {
        out += " fill=\"url(#" + pattern_def(defs, fill, ids) + ")\"";
    } else if (fill.color != NO_COLOR) {
        out += " fill=\"";
        append_color(out, fill.color);
        out += '"';
    } else {
        out += " fill=\"none\"";
        return;
    }
    // Alpha counts transparency, not opacity: 0 is opaque and writes nothing, 51 gives 1 - 51/255
    // = 0.8, and 255 is invisible.
    if (fill.alpha > 0) {
        append_attribute(out, "fill-opacity", 1.0 - fill.alpha / 255.0);
    }
}

// Returns the cached text itself, not a copy, or "-" when there is nothing a browser can show. Ids
// count from 1; for an id out of range info is left as the caller set it.
const std::string& data_uri(const Document& d, uint16_t bin_id, ImageCache& images,
                            ImageInfo& info) {
    static const std::string NONE = "-";
    if (bin_id == 0 || bin_id > d.bin_data.size()) {
        return NONE;
    }
    // Both lists are sized together, before any reference into them is handed out. Resizing them
    // later would invalidate references still in use.
    if (images.uris.size() != d.bin_data.size()) {
        images.uris.assign(d.bin_data.size(), std::string());
        images.infos.assign(d.bin_data.size(), ImageInfo{});
    }
    std::string& uri = images.uris[bin_id - 1];
    // An empty entry means not tried yet and "-" means tried and unusable, so a bad item is
    // examined only once as well.
    if (uri.empty()) {
        // Made once per item: later pages and pictures reuse the header's reading and the text.
        const BinDataItem& item = d.bin_data[bin_id - 1];
        images.infos[bin_id - 1] = sniff_image(item.bytes);
        const ImageInfo& sniffed = images.infos[bin_id - 1];
        if (!sniffed.mime) {
            uri = NONE;
        } else {
            // Base64 takes four characters for three bytes, and the 32 leaves room for the prefix
            // and padding. For 300 bytes this reserves 432, enough for 400 characters and a prefix
            // of 23 at most.
            uri.reserve(32 + item.bytes.size() * 4 / 3);
            uri = "data:";
            uri += sniffed.mime;
            uri += ";base64,";
            append_base64(uri, item.bytes);
        }
    }
    info = images.infos[bin_id - 1];
    return uri;
}

// Greyscale, black and white, brightness and contrast as one colour matrix.
std::string picture_filter(std::string& defs, const PictureInfo& p, SvgIds& ids) {
    // An empty id tells write_picture to leave out the filter attribute.
    if (p.effect == 0 && p.brightness == 0 && p.contrast == 0 && !p.reverse) {
        return {};
    }
    // Contrast is a percentage added to a gain of 1: 50 gives 1.5, and -100 or less gives 0, which
    // flattens the picture to one level.
    double c = std::max(1.0 + p.contrast / 100.0, 0.0);
    if (p.effect == 2) {
        c *= 10; // black and white: greyscale pushed to its ends
    }
    // The first term keeps middle grey in place under any gain. With c = 1.5 the offset is -0.25,
    // and 0.5 * 1.5 - 0.25 is 0.5 again. Brightness then shifts every level equally.
    double offset = 0.5 * (1 - c) + p.brightness / 100.0;
    // A negative: every channel becomes one minus itself.
    const double sign = p.reverse ? -1 : 1;
    // One minus (c * x + offset) is -c * x + (1 - offset), so the negative needs both the flipped
    // sign and this new offset.
    if (p.reverse) {
        offset = 1 - offset;
    }
    std::string id = ids.prefix + "f" + std::to_string(ids.next++);
    // Filters work in linear light by default, which would give different results for the same
    // matrix, so sRGB is asked for explicitly.
    defs += "<filter id=\"" + id + "\" color-interpolation-filters=\"sRGB\">";
    defs += "<feColorMatrix type=\"matrix\" values=\"";
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // With an effect set, all three rows carry the same luminance weights and the output
            // is grey. The weights add up to 1, so white stays white at c = 1. Without an effect
            // each channel is scaled on its own.
            double w = sign * (p.effect != 0 ? (col == 0 ? 0.299 : col == 1 ? 0.587 : 0.114) * c
                                             : (row == col ? c : 0));
            append_number(defs, w);
            defs += ' ';
        }
        defs += "0 ";
        append_number(defs, offset);
        defs += ' ';
    }
    // The last row passes alpha through unchanged, so transparent parts of the picture stay
    // transparent.
    defs += "0 0 0 1 0\"/></filter>";
    return id;
}

// Writes the picture or a placeholder box, then the border. The map must already include the
// shape's own transform, because s.transform is not read here.
void write_picture(std::string& out, std::string& defs, const Document& d, const Shape& s,
                   const Affine& map, ImageCache& images, SvgIds& ids) {
    double x0 = 0;
    double y0 = 0;
    double x1 = s.original_width;
    double y1 = s.original_height;
    // The points are used only if they span some width and height; otherwise the original size
    // gives the box.
    if (s.points.size() >= 4 && s.points[2].x != s.points[0].x && s.points[2].y != s.points[0].y) {
        x0 = std::min(s.points[0].x, s.points[2].x);
        x1 = std::max(s.points[0].x, s.points[2].x);
        y0 = std::min(s.points[0].y, s.points[2].y);
        y1 = std::max(s.points[0].y, s.points[2].y);
    }
    ImageInfo info;
    static const std::string OVER_BUDGET = "-";
    // A page holds a bounded amount of picture data: a picture shown many times on one page
    // would otherwise copy its data into the page each time. Those past it show as missing.
    const uint16_t bin_id = s.picture.bin_data_id;
    // An estimate made before any encoding, with 64 characters spare for the prefix and rounding:
    // 3000 bytes count as 4064. An id out of range counts as 0 and gets its placeholder from
    // data_uri.
    const size_t encoded = bin_id >= 1 && bin_id <= d.bin_data.size()
                               ? d.bin_data[bin_id - 1].bytes.size() / 3 * 4 + 64
                               : 0;
    // Compares with what is left of the page's allowance; std::min keeps that remainder from going
    // below zero.
    const bool fits =
        encoded <= MAX_PAGE_PICTURE_BYTES - std::min(images.page_bytes, MAX_PAGE_PICTURE_BYTES);
    const std::string& uri = fits ? data_uri(d, bin_id, images, info) : OVER_BUDGET;
    // Counted on every use, even when the text comes from the cache, because the page receives
    // another copy each time. Placeholders cost nothing.
    if (uri != "-") {
        images.page_bytes += uri.size();
    }
    // The shape's own box in page pixels when it is not turned: then plain coordinates do.
    bool upright = map.b == 0 && map.c == 0 && map.a > 0 && map.d > 0;
    std::string open_group;
    double bx = x0;
    double by = y0;
    double bw = x1 - x0;
    double bh = y1 - y0;
    if (upright) {
        bx = map.apply_x(x0, y0);
        by = map.apply_y(x0, y0);
        bw = (x1 - x0) * map.a;
        bh = (y1 - y0) * map.d;
    } else {
        // The box stays in shape units here and the group's matrix does the whole mapping. Mapping
        // the corners as well would apply it twice.
        out += "<g transform=\"matrix(";
        for (double v : {map.a, map.b, map.c, map.d, map.e, map.f}) {
            append_number(out, v);
            out += ' ';
        }
        // Replaces the space left after the last number with the closing bracket.
        out.back() = ')';
        out += "\">";
    }
    if (uri == "-") {
        // Formats the browser cannot show (metafiles, missing data) keep their place.
        out += "<rect";
        append_box(out, bx, by, bw, bh);
        out += " fill=\"#f2f2f2\" stroke=\"#bfbfbf\"/>";
    } else {
        // The size is 0 when the header did not reveal it, as for WebP; cropping is then skipped
        // and the whole picture is stretched over the box.
        double iw = info.width;
        double ih = info.height;
        bool cropped = false;
        double cl = 0, ct = 0, cw = iw, ch = ih;
        if (iw > 0 && ih > 0 && s.picture.crop_right > s.picture.crop_left &&
            s.picture.crop_bottom > s.picture.crop_top) {
            // Crop edges are kept in document units on the image at one image pixel per CSS pixel,
            // so a left edge of 750 cuts off 10 image pixels.
            cl = s.picture.crop_left / HWPUNIT_PER_PX;
            ct = s.picture.crop_top / HWPUNIT_PER_PX;
            cw = (s.picture.crop_right - s.picture.crop_left) / HWPUNIT_PER_PX;
            ch = (s.picture.crop_bottom - s.picture.crop_top) / HWPUNIT_PER_PX;
            // Crops within a pixel of the whole image are rounding, not cropping.
            cropped = cl > 1 || ct > 1 || std::abs(cl + cw - iw) > 1 || std::abs(ct + ch - ih) > 1;
        }
        std::string filter = picture_filter(defs, s.picture, ids);
        if (cropped) {
            // The nested element acts as a window: its viewBox is the crop area in image pixels,
            // stretched over the target box, and what lies outside is cut off. The image inside is
            // therefore given its full pixel size, not the box's.
            out += "<svg";
            append_box(out, bx, by, bw, bh);
            out += " viewBox=\"";
            append_numbers(out, {cl, ct, cw, ch});
            out += "\" preserveAspectRatio=\"none\"><image";
            append_attribute(out, "width", iw);
            append_attribute(out, "height", ih);
        } else {
            out += "<image";
            append_box(out, bx, by, bw, bh);
        }
        out += " preserveAspectRatio=\"none\"";
        if (!filter.empty()) {
            out += " filter=\"url(#" + filter + ")\"";
        }
        out += " href=\"";
        // Needs no escaping, as it holds only a fixed MIME name and base64 characters.
        out += uri;
        out += "\"/>";
        if (cropped) {
            out += "</svg>";
        }
    }
    if (!upright) {
        out += "</g>";
    }
    out += '\n';
    // Drawn after the matrix group is closed, because PathBuilder maps the points itself. Inside
    // the group the outline would be mapped twice and its width scaled with the picture.
    if (s.line.style != 0) {
        PathBuilder border(map);
        rectangle_path(border, s);
        out += "<path d=\"" + border.data() + "\" fill=\"none\"";
        append_stroke(out, s.line);
        out += "/>\n";
    }
}

// An arrowhead at `tip`, pointing away from `from`, in page pixels.
void write_arrow(std::string& out, Pt from, Pt tip, uint8_t style, uint8_t size, bool filled,
                 const ShapeLine& line) {
    // The head is built from the unit vector along the line and its perpendicular (-dy, dx), so
    // one set of formulas serves every direction.
    double dx = tip.x - from.x;
    double dy = tip.y - from.y;
    double len = std::hypot(dx, dy);
    // Ends that nearly coincide give no usable direction, and dividing by such a length would fail
    // or blow up.
    if (len < 0.01 || style == 0) {
        return;
    }
    dx /= len;
    dy /= len;
    double w = stroke_px(line);
    double unit = std::max(w, 1.0);
    // The size packs two grades: the remainder by 3 picks the length and the quotient the half
    // width. Size 5 on a 2 px line gives 2 * (3 + 1.5 * 2) = 12 long and 2 * (1.5 + 0.75) = 4.5 to
    // each side.
    double length = unit * (3 + 1.5 * (size % 3));
    double half = unit * (1.5 + 0.75 * (size / 3));
    Pt base{tip.x - dx * length, tip.y - dy * length};
    Pt left{base.x - dy * half, base.y + dx * half};
    Pt right{base.x + dy * half, base.y - dx * half};
    out += "<path d=\"";
    auto p = [&](char c, Pt q) {
        out += c;
        append_numbers(out, {q.x, q.y});
    };
    switch (style) {
    case 4: { // diamond
        // Twice as long as an arrow, so that its widest part falls on base, halfway along.
        Pt back{tip.x - dx * 2 * length, tip.y - dy * 2 * length};
        Pt l{base.x - dy * half, base.y + dx * half};
        Pt r{base.x + dy * half, base.y - dx * half};
        p('M', tip);
        p('L', l);
        p('L', back);
        p('L', r);
        break;
    }
    case 5: { // circle, approximated by an octagon
        Pt c = base;
        double r = std::max(half, length / 2);
        for (int i = 0; i < 8; ++i) {
            double a = i * 3.14159265358979 / 4;
            p(i == 0 ? 'M' : 'L', {c.x + r * std::cos(a), c.y + r * std::sin(a)});
        }
        break;
    }
    case 6: { // box
        Pt back{tip.x - dx * length, tip.y - dy * length};
        p('M', {tip.x - dy * half, tip.y + dx * half});
        p('L', {tip.x + dy * half, tip.y - dx * half});
        p('L', {back.x + dy * half, back.y - dx * half});
        p('L', {back.x - dy * half, back.y + dx * half});
        break;
    }
    default: // arrow, spear, concave arrow
        p('M', tip);
        p('L', left);
        // Adds a notch on the axis at 0.6 of the length, in front of the two rear corners, which
        // makes the back edge concave.
        if (style == 3) {
            p('L', {tip.x - dx * length * 0.6, tip.y - dy * length * 0.6});
        }
        p('L', right);
        break;
    }
    // The Z closes the outline for every style. An unfilled head is painted white instead of left
    // empty, so that the line drawn earlier does not show through it.
    out += "Z\" fill=\"";
    if (filled) {
        append_color(out, line.color);
    } else {
        out += "#ffffff";
    }
    out += "\" stroke=\"";
    append_color(out, line.color);
    out += "\" stroke-width=\"";
    append_number(out, std::max(w / 2, 0.5));
    out += "\"/>\n";
}

// Form controls as the page shows them before anyone touches them.
void write_form(std::string& out, const Shape& s, const Affine& map) {
    // Only two opposite corners are mapped, so a control is drawn upright in the box they span,
    // even if its map contains a rotation.
    Pt a{map.apply_x(0, 0), map.apply_y(0, 0)};
    Pt b{map.apply_x(s.original_width, s.original_height),
         map.apply_y(s.original_width, s.original_height)};
    double x = std::min(a.x, b.x);
    double y = std::min(a.y, b.y);
    double w = std::abs(b.x - a.x);
    double h = std::abs(b.y - a.y);
    // The size test is written in the negative so that NaN, which fails every comparison, is
    // rejected along with tiny and huge boxes.
    if (!(w > 0.5 && h > 0.5) || w > 1e5 || h > 1e5) {
        return;
    }
    // The text follows the height up to 13.33 px, which is 10 pt at 96 pixels to the inch.
    double size = std::min(h * 0.6, 13.33);
    auto rect = [&](double rx, double ry, double rw, double rh, const char* fill) {
        out += "<rect";
        append_box(out, rx, ry, rw, rh);
        out += " fill=\"";
        out += fill;
        out += "\" stroke=\"#808080\" stroke-width=\"0.75\"/>\n";
    };
    auto caption = [&](double tx, const char* anchor) {
        if (s.text.empty()) {
            return;
        }
        out += "<text";
        append_attribute(out, "x", tx);
        // SVG places text by its baseline, so it is lowered by about a third of the font size to
        // look centred. A box 20 px high has 12 px text with its baseline 10 + 4.2 px below the
        // top.
        append_attribute(out, "y", y + h / 2 + size * 0.35);
        append_attribute(out, "font-size", size);
        out += " font-family=\"'Noto Sans CJK KR', 'NanumGothic', sans-serif\"";
        if (anchor) {
            out += " text-anchor=\"";
            out += anchor;
            out += '"';
        }
        out += '>';
        append_xml_escaped(out, s.text);
        out += "</text>\n";
    };
    double mark = std::min(h * 0.7, 12.0);
    double my = y + (h - mark) / 2;
    switch (s.form_kind) {
    case 1: // check box
        rect(x + 1, my, mark, mark, "#ffffff");
        if (s.checked) {
            // The tick is laid out in fractions of the mark, so it scales with the box.
            out += "<path d=\"M";
            append_numbers(out, {x + 1 + mark * 0.2, my + mark * 0.5});
            out += 'L';
            append_numbers(out, {x + 1 + mark * 0.42, my + mark * 0.75});
            out += 'L';
            append_numbers(out, {x + 1 + mark * 0.8, my + mark * 0.25});
            out += "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.5\"/>\n";
        }
        caption(x + mark + 5, nullptr);
        break;
    case 2: // radio button
        out += "<circle";
        // Centred where the check box has its square, so captions line up between the two kinds.
        append_attribute(out, "cx", x + 1 + mark / 2);
        append_attribute(out, "cy", my + mark / 2);
        append_attribute(out, "r", mark / 2);
        out += " fill=\"#ffffff\" stroke=\"#808080\" stroke-width=\"0.75\"/>\n";
        if (s.checked) {
            out += "<circle";
            append_attribute(out, "cx", x + 1 + mark / 2);
            append_attribute(out, "cy", my + mark / 2);
            append_attribute(out, "r", mark / 4);
            out += " fill=\"#000000\"/>\n";
        }
        caption(x + mark + 5, nullptr);
        break;
    case 3: // edit
    case 4: // combo box
    case 5: // list box
        rect(x, y, w, h, "#ffffff");
        caption(x + 3, nullptr);
        // Drawn after the caption, so the button covers text that runs under it. Its width is at
        // most the height, and the test for w > h ensures that some of the field remains beside
        // it.
        if (s.form_kind == 4 && w > h) {
            rect(x + w - std::min(h, 16.0), y, std::min(h, 16.0), h, "#f0f0f0");
        }
        break;
    default: // button
        rect(x, y, w, h, "#f0f0f0");
        caption(x + w / 2, "middle");
        break;
    }
}

// Writes in painting order, since later SVG elements cover earlier ones: shadow, image fill,
// outline with its fill, arrowheads, then text art.
void write_shape(std::string& out, std::string& defs, const Document& d, const Shape& s,
                 const Affine& page_map, ImageCache& images, SvgIds& ids, int depth) {
    // Top-level shapes have depth 0, so levels 0 to 16 are drawn and anything nested deeper is
    // left out without an error.
    if (depth > MAX_DEPTH) {
        return;
    }
    Affine map = s.transform.then(page_map);
    if (s.type == ShapeType::Group) {
        for (const auto& child : s.children) {
            // Children get page_map, not the group's combined map, so each child's transform has
            // to lead all the way to the object's coordinates by itself.
            write_shape(out, defs, d, child, page_map, images, ids, depth + 1);
        }
        return;
    }
    if (s.type == ShapeType::Picture) {
        write_picture(out, defs, d, s, map, images, ids);
        return;
    }
    if (s.type == ShapeType::Form) {
        write_form(out, s, map);
        return;
    }
    if ((s.type == ShapeType::Ole || s.type == ShapeType::Other) && s.line.style == 0 &&
        s.fill.color == NO_COLOR && s.fill.gradient.colors.empty()) {
        // Charts, embedded objects and video without a picture of their own: a neutral box
        // keeps their place.
        PathBuilder box(map);
        rectangle_path(box, s);
        out += "<path d=\"" + box.data() + "\" fill=\"#f2f2f2\" stroke=\"#bfbfbf\"/>\n";
        return;
    }
    // Built once and used three times: as the clip for an image fill, as the outline itself, and
    // for its map when placing arrowheads and text art.
    PathBuilder path(map);
    if (!build_path(path, s)) {
        return;
    }
    // Open outlines get no fill, shadow or picture, since SVG would fill them as if they were
    // closed. A polygon does not count as open, whatever its closed flag says.
    bool open = s.type == ShapeType::Line || (s.type == ShapeType::Curve && !s.closed) ||
                (s.type == ShapeType::Arc && s.arc_kind == 0);
    if (s.shadow.kind != 0 && !open) {
        Affine shifted = map;
        // The offset is added after the map, in page pixels, so the shadow falls the same way on
        // the page however the shape is turned. An offset of 150 units moves it 2 px.
        shifted.e += s.shadow.offset_x / HWPUNIT_PER_PX;
        shifted.f += s.shadow.offset_y / HWPUNIT_PER_PX;
        PathBuilder shadow(shifted);
        // The result can be ignored, because the same shape has just produced an outline
        // successfully.
        build_path(shadow, s);
        out += "<path d=\"" + shadow.data() + "\" fill=\"";
        append_color(out, s.shadow.color == NO_COLOR ? 0xB2B2B2 : s.shadow.color);
        out += '"';
        if (s.shadow.alpha > 0) {
            append_attribute(out, "fill-opacity", 1.0 - s.shadow.alpha / 255.0);
        }
        out += "/>\n";
    }
    if (s.fill.image_bin_id != 0 && !open) {
        // Image fills: the picture stretched over the shape, clipped to its outline.
        std::string clip = ids.prefix + "c" + std::to_string(ids.next++);
        // The clip outline is already in page pixels, so it goes on a group around the picture. On
        // an element inside a picture's matrix group it would be mapped a second time.
        defs += "<clipPath id=\"" + clip + "\"><path d=\"" + path.data() + "\"/></clipPath>";
        // A stand-alone shape lets write_picture do the work, with the size limit and the
        // placeholder included. Its transform stays at the default because the map passed along
        // already holds the real one.
        Shape picture;
        picture.type = ShapeType::Picture;
        picture.original_width = s.original_width;
        picture.original_height = s.original_height;
        picture.points = s.points;
        picture.picture.bin_data_id = s.fill.image_bin_id;
        // Keeps write_picture from drawing a rectangular border; the true outline is stroked
        // below.
        picture.line.style = 0;
        out += "<g clip-path=\"url(#" + clip + ")\">";
        write_picture(out, defs, d, picture, map, images, ids);
        out += "</g>\n";
    }
    out += "<path d=\"" + path.data() + '"';
    // With an image fill the outline is drawn over the picture, so a colour here would hide it.
    if (open || s.fill.image_bin_id != 0) {
        out += " fill=\"none\"";
    } else {
        append_fill(out, defs, s.fill, ids);
    }
    append_stroke(out, s.line);
    out += "/>\n";
    // The diagonal used for a line without points gets no arrowheads.
    if (s.line.style != 0 && s.type == ShapeType::Line && s.points.size() >= 2) {
        Pt a = path.map(pt(s.points[0]));
        Pt b = path.map(pt(s.points[1]));
        // The head belongs to the first point and the tail to the second, each pointing outwards
        // along the line.
        write_arrow(out, b, a, s.line.head, s.line.head_size, s.line.head_filled, s.line);
        write_arrow(out, a, b, s.line.tail, s.line.tail_size, s.line.tail_filled, s.line);
    }
    if (s.type == ShapeType::TextArt && !s.text.empty()) {
        Pt a = path.map({0, 0});
        Pt b = path.map({double(s.original_width), double(s.original_height)});
        double h = std::abs(b.y - a.y);
        double w = std::abs(b.x - a.x);
        // Text in a box this small would be unreadable, and a font size near zero serves no
        // purpose.
        if (h > 1 && w > 1) {
            out += "<text";
            append_attribute(out, "x", std::min(a.x, b.x));
            // In a box 100 px high the font is 85 px and the baseline lies 15 px above the bottom,
            // leaving room for descenders. textLength then squeezes or stretches the glyphs to the
            // width of the box.
            append_attribute(out, "y", std::max(a.y, b.y) - h * 0.15);
            append_attribute(out, "font-size", h * 0.85);
            append_attribute(out, "textLength", w);
            out += " lengthAdjust=\"spacingAndGlyphs\" font-family=\"sans-serif\" fill=\"";
            append_color(out, s.fill.color == NO_COLOR ? s.line.color : s.fill.color);
            out += "\">";
            append_xml_escaped(out, s.text);
            out += "</text>\n";
        }
    }
}

} // namespace

// Appends the definition to defs and returns its id for use in url(#id). Coordinates are fractions
// of the filled shape's box, the SVG default, so no size is needed here.
std::string gradient_def(std::string& defs, const Gradient& g, SvgIds& ids) {
    std::string id = ids.prefix + "g" + std::to_string(ids.next++);
    if (g.kind == 2 || g.kind == 3) {
        defs += "<radialGradient id=\"" + id + "\"";
        append_attribute(defs, "cx", std::clamp(g.center_x, 0, 100) / 100.0);
        append_attribute(defs, "cy", std::clamp(g.center_y, 0, 100) / 100.0);
        defs += " r=\"0.75\">";
    } else {
        // The angle turns the colour axis clockwise from top-to-bottom.
        double rad = (g.angle % 360) * 3.14159265358979 / 180.0;
        // Half the axis lies on either side of the centre. Angle 0 runs from (0.5,0) to (0.5,1),
        // downwards, and angle 90 from (0,0.5) to (1,0.5), left to right.
        double dx = std::sin(rad) / 2;
        double dy = std::cos(rad) / 2;
        defs += "<linearGradient id=\"" + id + "\"";
        append_ends(defs, 0.5 - dx, 0.5 - dy, 0.5 + dx, 0.5 + dy);
        defs += '>';
    }
    size_t n = g.colors.size();
    for (size_t i = 0; i < n; ++i) {
        // The positions are used only when there is one for each colour; otherwise the stops are
        // spread evenly, three colours landing at 0, 0.5 and 1. The test for n > 1 avoids dividing
        // by zero.
        double offset = g.positions.size() == n ? std::clamp(g.positions[i], 0, 100) / 100.0
                        : n > 1                 ? static_cast<double>(i) / static_cast<double>(n - 1)
                                                : 0;
        defs += "<stop";
        append_attribute(defs, "offset", offset);
        defs += " stop-color=\"";
        append_color(defs, g.colors[i]);
        defs += "\"/>";
    }
    defs += (g.kind == 2 || g.kind == 3) ? "</radialGradient>" : "</linearGradient>";
    return id;
}

// Goes by the leading bytes alone. Data that matches no format leaves mime unset, which data_uri
// turns into a placeholder; a known format whose size cannot be read keeps 0 by 0.
ImageInfo sniff_image(std::span<const uint8_t> b) {
    ImageInfo info;
    // Reads four bytes, highest first, without a bounds check, so the caller tests the size
    // beforehand; PNG needs 24 bytes for the read at 20.
    auto be32 = [&](size_t at) {
        return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
               b[at + 3];
    };
    if (b.size() >= 24 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        info.mime = "image/png";
        info.width = be32(16);
        info.height = be32(20);
    } else if (b.size() >= 10 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8') {
        info.mime = "image/gif";
        info.width = load_u16(b.data() + 6);
        info.height = load_u16(b.data() + 8);
    } else if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
        info.mime = "image/bmp";
        // BMP sizes are signed, and a negative height only means that rows run from top to bottom,
        // so the sign is dropped. INT32_MIN has no positive counterpart and is treated as unknown.
        auto w = static_cast<int32_t>(load_u32(b.data() + 18));
        auto h = static_cast<int32_t>(load_u32(b.data() + 22));
        info.width = static_cast<uint32_t>(w == INT32_MIN ? 0 : std::abs(w));
        info.height = static_cast<uint32_t>(h == INT32_MIN ? 0 : std::abs(h));
    } else if (b.size() >= 12 && b[0] == 'R' && b[1] == 'I' && b[2] == 'F' && b[3] == 'F' &&
               b[8] == 'W' && b[9] == 'E' && b[10] == 'B' && b[11] == 'P') {
        info.mime = "image/webp";
    } else if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
        info.mime = "image/jpeg";
        // Walk the segments to the frame header, which holds the size.
        size_t i = 2;
        // The frame header is read up to b[i + 8], and this bound covers that for every step of
        // the walk.
        while (i + 9 < b.size()) {
            if (b[i] != 0xFF) {
                ++i;
                continue;
            }
            uint8_t marker = b[i + 1];
            // Extra 0xFF bytes may pad the space before a marker, so one is skipped and the next
            // byte tried.
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            // These markers stand alone with no length field; reading one would take unrelated
            // bytes for a length.
            if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                i += 2;
                continue;
            }
            size_t length = (size_t{b[i + 2]} << 8) | b[i + 3];
            // C4, C8 and CC lie in the same range but are not frame headers, so they are skipped
            // like other segments.
            bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                         marker != 0xCC;
            if (frame) {
                // The height comes before the width, after the marker, the length and one byte of
                // sample precision.
                info.height = (uint32_t{b[i + 5]} << 8) | b[i + 6];
                info.width = (uint32_t{b[i + 7]} << 8) | b[i + 8];
                break;
            }
            // The length includes its own two bytes, so a smaller value is broken data and the
            // size stays unknown.
            if (length < 2) {
                break;
            }
            i += 2 + length;
        }
    }
    // Implausibly large sizes are treated as unknown, which also turns off cropping for that
    // picture.
    if (info.width > (1u << 20) || info.height > (1u << 20)) {
        info.width = 0;
        info.height = 0;
    }
    return info;
}

void append_base64(std::string& out, std::span<const uint8_t> bytes) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    // The bound is written as i + 2 < size because size - 2 would wrap round for inputs shorter
    // than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    // One leftover byte fills two characters and two leftover bytes fill three, with = making up
    // the four: "M" becomes TQ== and "Ma" becomes TWE=.
    if (i + 1 == bytes.size()) {
        uint32_t v = uint32_t{bytes[i]} << 16;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += '=';
    }
}

// x_px and y_px place the origin of the object's coordinates on the page. The caller passes the
// same ids and images for further objects, so that numbering and the picture allowance carry on
// from one to the next.
void write_object(std::string& out, const Document& document, const Control& control,
                  double x_px, double y_px, ImageCache& images, SvgIds& ids) {
    Affine page_map;
    page_map.a = 1 / HWPUNIT_PER_PX;
    page_map.d = 1 / HWPUNIT_PER_PX;
    page_map.e = x_px;
    page_map.f = y_px;
    std::string defs;
    std::string body;
    // Definitions turn up while the body is being written, so both are collected first and then
    // written out with the definitions ahead.
    write_shape(body, defs, document, control.shape, page_map, images, ids, 0);
    if (!defs.empty()) {
        out += "<defs>" + defs + "</defs>\n";
    }
    out += body;
}

} // namespace lumadoc::engine
