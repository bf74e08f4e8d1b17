/*
 * Computes the frames of a view tree by asking how large each view gets for an offered size and
 * then placing it. sizeOf answers through a cache and measure, while place takes that size, fixes
 * the origin and recurses into the children; stacks go through planStack in both steps. A view
 * must see the same proposal, environment and stack axis when measured and when placed, or its
 * frame would disagree with the space set aside for it. layoutView runs the whole pass on one
 * Engine.
 */
#include "ui/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>

#include "ui/assets.h"
#include "ui/environment.h"
#include "ui/fonts.h"
#include "ui/shaped_text.h"

namespace tessary::ui {
namespace {

constexpr double kUnspecified = std::numeric_limits<double>::infinity();
// What a shape answers when asked for its ideal size.
constexpr double kIdealShapeLength = 10;

// A size offered to a child; kUnspecified asks for its ideal length on that axis.
struct Proposal {
  double width = kUnspecified;
  double height = kUnspecified;
};

double along(Axis axis, double width, double height) {
  return axis == Axis::horizontal ? width : height;
}
double alongSize(Axis axis, SizePoints size) {
  return along(axis, size.width, size.height);
}
double acrossSize(Axis axis, SizePoints size) {
  return axis == Axis::horizontal ? size.height : size.width;
}
Proposal makeProposal(Axis axis, double alongLength, double acrossLength) {
  return axis == Axis::horizontal ? Proposal{alongLength, acrossLength}
                                  : Proposal{acrossLength, alongLength};
}

// Takes padding off an offer. An unspecified length stays unspecified; a finite one stops at zero,
// so 20 less 32 offers 0 rather than a negative length.
double inset(double length, double by) {
  return std::isfinite(length) ? std::max(0.0, length - by) : length;
}

// The share of the free space that goes before the child: with 40 points free, leading puts 0,
// center 20 and trailing 40 ahead of it.
double alignmentFactor(HorizontalAlignment alignment) {
  switch (alignment) {
    case HorizontalAlignment::leading:
      return 0;
    case HorizontalAlignment::center:
      return 0.5;
    case HorizontalAlignment::trailing:
      return 1;
  }
  return 0.5;
}
double alignmentFactor(VerticalAlignment alignment) {
  switch (alignment) {
    case VerticalAlignment::top:
      return 0;
    case VerticalAlignment::center:
      return 0.5;
    case VerticalAlignment::bottom:
      return 1;
  }
  return 0.5;
}

// A picture counts one pixel as one point, while an asset's pixels are divided by
// kAssetPixelsPerPoint. An image without a picture must have an asset name, as it is dereferenced
// here.
SizePoints naturalSize(const ImageNode& image) {
  if (const tessary::Image* picture = image.picture()) {
    return {static_cast<double>(picture->width()), static_cast<double>(picture->height())};
  }
  if (auto asset = assetImage(*image.assetName())) {
    return {asset->width() / kAssetPixelsPerPoint, asset->height() / kAssetPixelsPerPoint};
  }
  return {};
}

// Looks through modifier wrappers, so a padded spacer still counts as a spacer when planStack sets
// gaps and shares out the length.
bool isSpacer(const View& view) {
  return unwrapped(view).node().kind() == ViewKind::spacer;
}

// What planStack decided for one stack. children, proposals and sizes share one index and keep the
// order of the children, even though lengths are settled in another order. place reuses the
// proposals, so each child is placed with the offer it was measured with.
struct StackPlan {
  Axis axis = Axis::vertical;
  std::vector<View> children;
  std::vector<double> gaps;  // after each child but the last
  std::vector<Proposal> proposals;
  std::vector<SizePoints> sizes;
  SizePoints size;
};

// Holds the caches for one layout pass. For a finite offer planStack measures a non-spacer child
// three times, and nested stacks would multiply that without them. Keys use node addresses, so the
// tree must stay alive and unchanged while the Engine is in use.
class Engine {
 public:
  SizePoints sizeOf(const View& view, Proposal proposal, const TextEnvironment& environment,
                    std::optional<Axis> stackAxis);
  LayoutNode place(const View& view, double x, double y, Proposal proposal,
                   const TextEnvironment& environment, std::optional<Axis> stackAxis);

 private:
  SizePoints measure(const View& view, Proposal proposal, const TextEnvironment& environment,
                     std::optional<Axis> stackAxis);
  SizePoints measureModified(const ModifiedNode& modified, Proposal proposal,
                             const TextEnvironment& environment, std::optional<Axis> stackAxis);
  void placeModified(LayoutNode& out, const ModifiedNode& modified, Proposal proposal,
                     const TextEnvironment& environment, std::optional<Axis> stackAxis);
  StackPlan planStack(Axis axis, std::optional<double> spacing, const std::vector<View>& children,
                      Proposal proposal, const TextEnvironment& environment);
  std::shared_ptr<const ShapedText> shape(const TextNode& text, const TextEnvironment& environment,
                                          double width);

  using SizeKey = std::tuple<const Node*, double, double, int, bool, int, int>;
  std::map<SizeKey, SizePoints> sizes_;
  using TextKey = std::tuple<const Node*, double, int, bool, int>;
  std::map<TextKey, std::shared_ptr<const ShapedText>> texts_;
};

std::shared_ptr<const ShapedText> Engine::shape(const TextNode& text,
                                                const TextEnvironment& environment, double width) {
  // Holds the settings passed to ShapedText::shape, along with the node and the offered width, so
  // place finds the lines that measure shaped. The pointer is only compared, not followed.
  const TextKey key{reinterpret_cast<const Node*>(&text), width, static_cast<int>(environment.font),
                    environment.isBold, environment.lineLimit.value_or(0)};
  if (auto found = texts_.find(key); found != texts_.end())
    return found->second;
  auto shaped = ShapedText::shape(
      text.shownText(), {environment.font, environment.isBold, environment.lineLimit}, width);
  texts_.emplace(key, shaped);
  return shaped;
}

SizePoints Engine::sizeOf(const View& view, Proposal proposal, const TextEnvironment& environment,
                          std::optional<Axis> stackAxis) {
  // The stack axis is part of the key because a spacer grows along one axis inside a stack and
  // along both outside; -1 marks no stack.
  const SizeKey key{&view.node(),
                    proposal.width,
                    proposal.height,
                    static_cast<int>(environment.font),
                    environment.isBold,
                    environment.lineLimit.value_or(0),
                    stackAxis ? static_cast<int>(*stackAxis) : -1};
  if (auto found = sizes_.find(key); found != sizes_.end())
    return found->second;
  const SizePoints size = measure(view, proposal, environment, stackAxis);
  sizes_.emplace(key, size);
  return size;
}

StackPlan Engine::planStack(Axis axis, std::optional<double> spacing,
                            const std::vector<View>& children, Proposal proposal,
                            const TextEnvironment& environment) {
  StackPlan plan;
  plan.axis = axis;
  // Each child is wrapped in a group of its own so that layoutChildren also opens a child that is
  // itself a group or ForEach and drops an empty one. The plan's indices therefore follow the
  // flattened list, not the children passed in.
  for (const View& child : children) {
    for (const View& flat : layoutChildren(Group({child})))
      plan.children.push_back(flat);
  }
  const std::size_t count = plan.children.size();
  if (count == 0)
    return plan;
  plan.proposals.resize(count);
  plan.sizes.resize(count);

  const double across = axis == Axis::horizontal ? proposal.height : proposal.width;
  const double alongOffered = along(axis, proposal.width, proposal.height);
  double totalSpacing = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    // A gap next to a spacer is zero even when the stack sets a spacing. With spacing 8, a text, a
    // text and a spacer get the gaps 8 and 0.
    const bool besideSpacer = isSpacer(plan.children[i]) || isSpacer(plan.children[i + 1]);
    plan.gaps.push_back(besideSpacer ? 0 : spacing.value_or(kDefaultSpacing));
    totalSpacing += plan.gaps.back();
  }

  // Fixes the offer for child i and returns the length it really takes, which may differ from the
  // offer.
  auto settle = [&](std::size_t i, double offer) {
    plan.proposals[i] = makeProposal(axis, offer, across);
    plan.sizes[i] = sizeOf(plan.children[i], plan.proposals[i], environment, axis);
    return alongSize(axis, plan.sizes[i]);
  };

  if (!std::isfinite(alongOffered)) {
    for (std::size_t i = 0; i < count; ++i)
      settle(i, kUnspecified);
  } else {
    // Spacers wait with their minimum length until every other child has its share, so a
    // text beside a spacer gets all the room it needs before the spacer takes the rest.
    std::vector<std::size_t> views;
    std::vector<std::size_t> spacers;
    double spacerMinimum = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (isSpacer(plan.children[i])) {
        spacers.push_back(i);
        spacerMinimum += alongSize(
            axis, sizeOf(plan.children[i], makeProposal(axis, 0, across), environment, axis));
      } else {
        views.push_back(i);
      }
    }
    std::vector<double> flexibility(count, 0);
    for (std::size_t i : views) {
      // Flexibility is the ideal length minus the length taken when offered 0. A child in a frame
      // of fixed length along the axis answers the same both times, so it gets 0.
      const double least = alongSize(
          axis, sizeOf(plan.children[i], makeProposal(axis, 0, across), environment, axis));
      const double most = alongSize(
          axis,
          sizeOf(plan.children[i], makeProposal(axis, kUnspecified, across), environment, axis));
      flexibility[i] = most - least;
    }
    std::stable_sort(views.begin(), views.end(),
                     [&](std::size_t a, std::size_t b) { return flexibility[a] < flexibility[b]; });

    // Example: a stack offered 200 holds a text and a spacer with minimum 8. The gap is 0, so the
    // text is offered 192; if it takes 60, 132 remain, the reserved 8 come back and the spacer is
    // offered 140.
    double remaining = std::max(0.0, alongOffered - totalSpacing) - spacerMinimum;
    std::size_t left = views.size();
    for (std::size_t i : views) {
      // Each view is offered an equal share of what remains: of 84 for three views the first is
      // offered 28, and if it takes 20, the others share 64. A view may take more than its offer
      // and make remaining negative, so offers are held at 0.
      remaining -= settle(i, std::max(0.0, remaining / static_cast<double>(left)));
      --left;
    }
    remaining += spacerMinimum;
    left = spacers.size();
    for (std::size_t i : spacers) {
      // Several spacers share the rest evenly; one whose minimum exceeds its share still takes the
      // minimum, so the stack can end up longer than it was offered.
      remaining -= settle(i, std::max(0.0, remaining / static_cast<double>(left)));
      --left;
    }
  }

  double alongTotal = totalSpacing;
  double acrossMax = 0;
  for (const SizePoints& size : plan.sizes) {
    alongTotal += alongSize(axis, size);
    acrossMax = std::max(acrossMax, acrossSize(axis, size));
  }
  plan.size = axis == Axis::horizontal ? SizePoints{alongTotal, acrossMax}
                                       : SizePoints{acrossMax, alongTotal};
  return plan;
}

SizePoints Engine::measure(const View& view, Proposal proposal, const TextEnvironment& environment,
                           std::optional<Axis> stackAxis) {
  const auto stackOf = [&](Axis axis, std::optional<double> spacing,
                           const std::vector<View>& children) {
    return planStack(axis, spacing, children, proposal, environment).size;
  };
  return visitNode(
      view, [](const EmptyNode&) { return SizePoints{}; },
      [&](const StackNode& stack) { return stackOf(stack.axis, stack.spacing, stack.children); },
      [&](const GroupNode& group) { return stackOf(Axis::vertical, std::nullopt, group.children); },
      [&](const ForEachNode& each) { return stackOf(Axis::vertical, std::nullopt, each.children); },
      [&](const ZStackNode&) {
        // Layers don't share space: each gets the whole proposal, and the largest width and height
        // win, possibly from different children. With no stack axis, a spacer in here grows both
        // ways.
        SizePoints size;
        for (const View& child : layoutChildren(view)) {
          const SizePoints childSize = sizeOf(child, proposal, environment, std::nullopt);
          size.width = std::max(size.width, childSize.width);
          size.height = std::max(size.height, childSize.height);
        }
        return size;
      },
      [&](const SpacerNode& spacer) {
        auto grow = [&](double offered) {
          const double least = spacer.effectiveMinLength();
          return std::isfinite(offered) ? std::max(least, offered) : least;
        };
        if (!stackAxis)
          return SizePoints{grow(proposal.width), grow(proposal.height)};
        // Zero across the stack keeps a bare spacer from widening it.
        const double length = grow(along(*stackAxis, proposal.width, proposal.height));
        return *stackAxis == Axis::horizontal ? SizePoints{length, 0} : SizePoints{0, length};
      },
      [&](const TextNode& text) {
        auto shaped = shape(text, environment, proposal.width);
        return SizePoints{shaped->width(), shaped->height()};
      },
      [&](const ImageNode& image) {
        const SizePoints natural = naturalSize(image);
        // A fixed image ignores the offer and may exceed it. A resizable one fills each finite
        // axis on its own, so its proportions can change.
        if (!image.isResizable)
          return natural;
        return SizePoints{std::isfinite(proposal.width) ? proposal.width : natural.width,
                          std::isfinite(proposal.height) ? proposal.height : natural.height};
      },
      [&](const RoundedRectangleNode&) {
        return SizePoints{std::isfinite(proposal.width) ? proposal.width : kIdealShapeLength,
                          std::isfinite(proposal.height) ? proposal.height : kIdealShapeLength};
      },
      [&](const LinkNode& link) { return sizeOf(link.label, proposal, environment, stackAxis); },
      [&](const ModifiedNode& modified) {
        return measureModified(modified, proposal, environment, stackAxis);
      });
}

SizePoints Engine::measureModified(const ModifiedNode& modified, Proposal proposal,
                                   const TextEnvironment& environment,
                                   std::optional<Axis> stackAxis) {
  return std::visit(
      Overloaded{
          [&](const FrameModifier& frame) {
            // A fixed side replaces the offer and is reported whatever the child takes; an open
            // side follows the child. With width 100 set and a child of 130 by 20, the result is
            // 100 by 20. The stack axis is dropped, so a spacer directly inside grows both ways.
            const Proposal inner{frame.width.value_or(proposal.width),
                                 frame.height.value_or(proposal.height)};
            const SizePoints child = sizeOf(modified.content, inner, environment, std::nullopt);
            return SizePoints{frame.width.value_or(child.width),
                              frame.height.value_or(child.height)};
          },
          [&](const PaddingModifier& padding) {
            const EdgeInsets& e = padding.insets;
            // Insets come off the offer and are added back to the answer, so padding can exceed
            // its offer: 20 wide with 16 on both sides offers the child 0 and reports 32 plus the
            // child's width. The stack axis is kept for a padded spacer.
            const Proposal inner{inset(proposal.width, e.leading + e.trailing),
                                 inset(proposal.height, e.top + e.bottom)};
            const SizePoints child = sizeOf(modified.content, inner, environment, stackAxis);
            return SizePoints{child.width + e.leading + e.trailing,
                              child.height + e.top + e.bottom};
          },
          [&](const auto&) {
            return sizeOf(modified.content, proposal,
                          environmentInside(environment, modified.modifier), stackAxis);
          },
      },
      modified.modifier);
}

LayoutNode Engine::place(const View& view, double x, double y, Proposal proposal,
                         const TextEnvironment& environment, std::optional<Axis> stackAxis) {
  LayoutNode out;
  out.view = view;
  out.environment = environment;
  const SizePoints size = sizeOf(view, proposal, environment, stackAxis);
  out.frame = {x, y, size.width, size.height};

  auto placeStack = [&](Axis axis, std::optional<double> spacing, const std::vector<View>& children,
                        double acrossFactor) {
    const StackPlan plan = planStack(axis, spacing, children, proposal, environment);
    double position = 0;
    for (std::size_t i = 0; i < plan.children.size(); ++i) {
      const SizePoints childSize = plan.sizes[i];
      // Free space across is split by the factor: in a vertical stack 100 wide, a child of 60
      // starts at 20 when centred and at 40 when trailing.
      const double offset = (acrossSize(axis, size) - acrossSize(axis, childSize)) * acrossFactor;
      const double childX = axis == Axis::horizontal ? x + position : x + offset;
      const double childY = axis == Axis::horizontal ? y + offset : y + position;
      out.children.push_back(
          place(plan.children[i], childX, childY, plan.proposals[i], environment, axis));
      position += alongSize(axis, childSize) + (i < plan.gaps.size() ? plan.gaps[i] : 0);
    }
  };

  visitNode(
      view,
      [&](const StackNode& stack) {
        const double factor = stack.axis == Axis::vertical
                                  ? alignmentFactor(stack.horizontalAlignment)
                                  : alignmentFactor(stack.verticalAlignment);
        placeStack(stack.axis, stack.spacing, stack.children, factor);
      },
      [&](const GroupNode& group) {
        // A group that planStack didn't flatten, such as the root or the content of a frame, is
        // laid out as a centred vertical stack with default spacing.
        placeStack(Axis::vertical, std::nullopt, group.children, 0.5);
      },
      [&](const ForEachNode& each) {
        placeStack(Axis::vertical, std::nullopt, each.children, 0.5);
      },
      [&](const ZStackNode& zstack) {
        for (const View& child : layoutChildren(view)) {
          const SizePoints childSize = sizeOf(child, proposal, environment, std::nullopt);
          out.children.push_back(place(
              child,
              x + (size.width - childSize.width) * alignmentFactor(zstack.alignment.horizontal),
              y + (size.height - childSize.height) * alignmentFactor(zstack.alignment.vertical),
              proposal, environment, std::nullopt));
        }
      },
      [&](const TextNode& text) { out.text = shape(text, environment, proposal.width); },
      [&](const LinkNode& link) {
        out.children.push_back(place(link.label, x, y, proposal, environment, stackAxis));
      },
      [&](const ModifiedNode& modified) {
        placeModified(out, modified, proposal, environment, stackAxis);
      },
      // Spacers, images, shapes and empty views have no children to place.
      [](const auto&) {});
  return out;
}

void Engine::placeModified(LayoutNode& out, const ModifiedNode& modified, Proposal proposal,
                           const TextEnvironment& environment, std::optional<Axis> stackAxis) {
  const Rect& frame = out.frame;
  std::visit(
      Overloaded{
          [&](const FrameModifier& fixed) {
            // The same inner offer and missing stack axis as in measureModified, so the child
            // keeps its measured size. A child larger than the frame sticks out: 130 in a frame of
            // 100, centred, starts 15 points before the frame.
            const Proposal inner{fixed.width.value_or(proposal.width),
                                 fixed.height.value_or(proposal.height)};
            const SizePoints child = sizeOf(modified.content, inner, environment, std::nullopt);
            out.children.push_back(place(
                modified.content,
                frame.x + (frame.width - child.width) * alignmentFactor(fixed.alignment.horizontal),
                frame.y + (frame.height - child.height) * alignmentFactor(fixed.alignment.vertical),
                inner, environment, std::nullopt));
          },
          [&](const PaddingModifier& padding) {
            const EdgeInsets& e = padding.insets;
            const Proposal inner{inset(proposal.width, e.leading + e.trailing),
                                 inset(proposal.height, e.top + e.bottom)};
            out.children.push_back(place(modified.content, frame.x + e.leading, frame.y + e.top,
                                         inner, environment, stackAxis));
          },
          [&](const auto&) {
            out.children.push_back(place(modified.content, frame.x, frame.y, proposal,
                                         environmentInside(environment, modified.modifier),
                                         stackAxis));
          },
      },
      modified.modifier);
}

// Collects pointers into the tree, parents before children, so the tree must neither change nor go
// away while the result is in use.
void findAllInto(const LayoutNode& node, ViewKind kind, std::vector<const LayoutNode*>& out) {
  if (node.view.node().kind() == kind)
    out.push_back(&node);
  for (const LayoutNode& child : node.children)
    findAllInto(child, kind, out);
}

}  // namespace

std::vector<double> LayoutNode::lineWidths() const {
  return text ? text->lineWidths() : std::vector<double>{};
}

bool LayoutNode::isTruncated() const {
  return text && text->isTruncated();
}

LayoutNode layoutView(const View& view, SizePoints canvas) {
  // Held for sizing and placing alike, since both can shape text.
  const RecursiveMutexLock lock(textEngineMutex());
  Engine engine;
  const Proposal proposal{canvas.width, canvas.height};
  const TextEnvironment environment;
  const SizePoints size = engine.sizeOf(view, proposal, environment, std::nullopt);
  // Centring can give a negative origin: a root 358 wide in a canvas of 338 starts at -10.
  return engine.place(view, (canvas.width - size.width) / 2, (canvas.height - size.height) / 2,
                      proposal, environment, std::nullopt);
}

const LayoutNode* findText(const LayoutNode& root, std::string_view shown) {
  // Compares the text after localization and interpolation, not its key. The node found is the
  // text itself, so its frame leaves out padding wrapped around it.
  for (const LayoutNode* node : findAll(root, ViewKind::text)) {
    if (node->view.as<TextNode>()->shownText() == shown)
      return node;
  }
  return nullptr;
}

std::vector<const LayoutNode*> findAll(const LayoutNode& root, ViewKind kind) {
  std::vector<const LayoutNode*> out;
  findAllInto(root, kind, out);
  return out;
}

std::optional<std::string> widgetURLOf(const LayoutNode& root) {
  return widgetURLOf(root.view);
}

std::vector<TapTarget> linkTargets(const LayoutNode& root) {
  std::vector<TapTarget> out;
  for (const LayoutNode* node : findAll(root, ViewKind::link)) {
    // The rectangle is the link's own frame: padding inside the label counts, padding around the
    // link doesn't.
    out.push_back({node->view.as<LinkNode>()->destination, node->frame});
  }
  return out;
}

}  // namespace tessary::ui
