// The rows of a tree menu (OSD_Menu): submenus that expand and collapse,
// options that run a KeyAction, Yes/No switches and the rows of radio groups.
//
// The code that builds a tree owns every row and group; the menu only points
// at them. A row's level is 0 for a root row and is set by addChild, so a
// tree is built top-down: a submenu gets its own parent before its children.
// kind is 0 for a submenu and 1 for every other row.
//
// Row texts, with the indentation that shows the level:
//   submenu  " " + 3 blanks per level + "-" (expanded) or "+" + " " + name
//   option   3 blanks at level 0, 6 deeper, + the action's name
//   Yes/No   the option's indentation + name + " : " + trueText or falseText
//   radio    3 blanks + 3 per level + name padded to the group's longest
//            name + " [" + "*" when the variable holds the row's value + "]"
//
// OSD_MemberGroup ties the rows of one radio choice, in the order they joined
// it; they all point at the same variable, and the tree shows them as
// consecutive rows in that order.
#pragma once

#include "frontend/key_actions.h"
#include "osd/selection.h"

#include <cstdint>
#include <string>
#include <vector>

class OSD_MenuItem : public OSD_SelectionItem {
public:
    static constexpr int32_t SUBMENU = 0;
    static constexpr int32_t LEAF = 1;

    uint8_t level = 0;
    int32_t kind;

protected:
    explicit OSD_MenuItem(int32_t kind, uint8_t level = 0) : level(level), kind(kind) {}
    // The indentation of an option at this level.
    std::string optionIndent() const { return std::string(level == 0 ? 3 : 6, ' '); }
};

class OSD_SubmenuItem : public OSD_MenuItem {
public:
    bool expanded = false;
    std::string name;
    std::vector<OSD_MenuItem*> children; // not owned

    explicit OSD_SubmenuItem(std::string name) : OSD_MenuItem(SUBMENU), name(std::move(name)) {}

    void addChild(OSD_MenuItem& item);
    std::string text() const override;
};

class OSD_OptionItem : public OSD_MenuItem {
public:
    const KeyAction* action; // not owned

    explicit OSD_OptionItem(const KeyAction* action) : OSD_MenuItem(LEAF), action(action) {}

    std::string text() const override;
};

class OSD_BoolOptionItem : public OSD_MenuItem {
public:
    std::string name;
    std::string trueText;
    std::string falseText;
    bool* value; // not owned

    OSD_BoolOptionItem(std::string name, std::string trueText, std::string falseText, bool* value)
        : OSD_MenuItem(LEAF), name(std::move(name)), trueText(std::move(trueText)), falseText(std::move(falseText)),
          value(value)
    {
    }

    std::string text() const override;
};

class OSD_MemberGroupItem;

struct OSD_MemberGroup {
    std::vector<OSD_MemberGroupItem*> members; // not owned
    uint8_t maxNameLength = 0;
};

class OSD_MemberGroupItem : public OSD_MenuItem {
public:
    int32_t value;
    std::string name;
    OSD_MemberGroup* group;
    int32_t* variable; // not owned

    // Joins the group.
    OSD_MemberGroupItem(int32_t value, std::string name, OSD_MemberGroup& group, int32_t* variable);

    bool chosen() const { return *variable == value; }
    std::string text() const override;
};
