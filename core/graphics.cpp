#include "graphics.hpp"

#include <algorithm>
#include <cmath>

namespace inkra {

ColorSpaceKind color_space_from_name(std::string_view name) {
    if (name == "G" || name == "DeviceGray" || name == "CalGray") return ColorSpaceKind::Gray;
    if (name == "RGB" || name == "DeviceRGB" || name == "CalRGB" || name == "Lab") return ColorSpaceKind::Rgb;
    if (name == "CMYK" || name == "DeviceCMYK") return ColorSpaceKind::Cmyk;
    return ColorSpaceKind::Other;
}

void GraphicsStack::save(const GraphicsState& state) {
    if (saved.size() < kMaxDepth) saved.push_back(state);
}

bool GraphicsStack::restore(GraphicsState& state) {
    if (saved.size() <= floor) return false;
    state = std::move(saved.back());
    saved.pop_back();
    return true;
}

namespace {

constexpr double kAxisTolerance = 0.5;  // a line this far off axis still counts
// A box at most this thick, stroked or filled, is a rule whatever the
// text: the hairlines and bars every producer draws between rows.
constexpr double kHairline = 3;
// A filled bar up to this many type sizes thick is still a rule; a line of
// text (about 1.2 sizes with its leading) fits in anything thicker, which
// is then a cell's or a heading's background.
constexpr double kBarPerTextSize = 0.5;
constexpr double kMinRuleLength = 4;

std::optional<RuledLine> rule_from_line(Point from, Point to) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    if (std::abs(dx) > kAxisTolerance && std::abs(dy) > kAxisTolerance) return std::nullopt;
    if (std::max(std::abs(dx), std::abs(dy)) < kMinRuleLength) return std::nullopt;
    return RuledLine{from.x, from.y, to.x, to.y};
}

struct Box {
    double lx, ly, hx, hy;
};

Box box_of(const PathSegment& s) {
    return {std::min(s.from.x, s.to.x), std::min(s.from.y, s.to.y), std::max(s.from.x, s.to.x),
            std::max(s.from.y, s.to.y)};
}

// The rule along a box's long side, through its middle.
std::optional<RuledLine> bar_of(const Box& b) {
    const double w = b.hx - b.lx, h = b.hy - b.ly;
    if (!(std::max(w, h) >= kMinRuleLength) || w == h) return std::nullopt;
    if (h < w) {
        const double m = (b.ly + b.hy) * 0.5;
        return RuledLine{b.lx, m, b.hx, m, h};
    }
    const double m = (b.lx + b.hx) * 0.5;
    return RuledLine{m, b.ly, m, b.hy, w};
}

}  // namespace

std::optional<RuledLine> rule_from(const PathSegment& s) {
    if (s.kind == PathSegment::Kind::LineSegment) return rule_from_line(s.from, s.to);
    return bar_of(box_of(s));
}

void stroked_rectangle_rules(const PathSegment& rectangle, std::vector<RuledLine>& rules) {
    const Box b = box_of(rectangle);
    if (std::min(b.hx - b.lx, b.hy - b.ly) <= kHairline) {
        if (auto bar = bar_of(b)) rules.push_back(*bar);
        return;
    }
    const Point corners[] = {{b.lx, b.ly}, {b.hx, b.ly}, {b.hx, b.hy}, {b.lx, b.hy}};
    for (std::size_t i = 0; i < 4; ++i)
        if (auto edge = rule_from_line(corners[i], corners[(i + 1) % 4])) rules.push_back(*edge);
}

double max_bar_thickness(double text_size) { return std::max(kHairline, kBarPerTextSize * text_size); }

void keep_rules(std::vector<RuledLine>& rules, double text_size) {
    const double limit = max_bar_thickness(text_size);
    std::erase_if(rules, [&](const RuledLine& r) { return !(r.thickness <= limit); });
}

void keep_rules_within(std::vector<RuledLine>& rules, const Rect& visible) {
    std::erase_if(rules, [&](const RuledLine& r) {
        const bool inside = std::max(r.x0, r.x1) >= visible.x0 && std::min(r.x0, r.x1) <= visible.x1 &&
                            std::max(r.y0, r.y1) >= visible.y0 && std::min(r.y0, r.y1) <= visible.y1;
        return !inside;
    });
}

void PathState::push_segment(const PathSegment& segment) {
    if (segments.size() < kMaxSegments) segments.push_back(segment);
}

void PathState::paint_path(std::vector<RuledLine>& rules, bool stroked) {
    for (const PathSegment& s : segments) {
        if (stroked && s.kind == PathSegment::Kind::Rectangle) {
            stroked_rectangle_rules(s, rules);
        } else if (auto rule = rule_from(s)) {
            rules.push_back(*rule);
        }
    }
    segments.clear();
}

void PathState::clear() {
    segments.clear();
    start.reset();
    current.reset();
}

}  // namespace inkra
