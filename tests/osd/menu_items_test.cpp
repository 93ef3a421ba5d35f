/*
 * Checks the text, level and kind that menu rows report. Adding a child to a submenu puts it one
 * level below its parent, and deeper rows are indented further. A submenu shows + or - depending
 * on expanded, and a switch shows its label and the text for its flag. A group member shows its
 * name padded to the group's longest name, marked [*] when the shared value equals its own.
 */
#include "osd/menu_items.h"

#include <gtest/gtest.h>

#include <string>

TEST(OsdMenuItems, RowTextsShowLevelStateAndValue)
{
    const KeyAction reset{"Reset", SDL_SCANCODE_F12, false, nullptr};
    bool flag = true;
    int32_t colour = 2;
    OSD_MemberGroup colours;

    // Worked: submenu indents grow by three per level, 1, 4 and 7 spaces before the sign.
    OSD_SubmenuItem top("Top");
    OSD_SubmenuItem inner("Inner");
    OSD_SubmenuItem deep("Deep");
    OSD_OptionItem rootOption(&reset);
    OSD_OptionItem innerOption(&reset);
    OSD_OptionItem deepOption(&reset);
    OSD_OptionItem unbound(nullptr);
    OSD_BoolOptionItem rootSwitch("Run", "Yes", "No", &flag);
    OSD_BoolOptionItem innerSwitch("Run", "Yes", "No", &flag);
    OSD_MemberGroupItem red(1, "Red", colours, &colour);
    OSD_MemberGroupItem yellow(2, "Yellow", colours, &colour);
    OSD_MemberGroupItem deepRed(1, "Red", colours, &colour);
    EXPECT_EQ(red.level, 1) << "a radio row starts at level 1";
    top.addChild(inner);
    inner.addChild(deep);
    top.addChild(innerOption);
    inner.addChild(deepOption);
    top.addChild(innerSwitch);
    top.addChild(red);
    top.addChild(yellow);
    inner.addChild(deepRed);

    const struct {
        const OSD_MenuItem& item;
        uint8_t level;
        int32_t kind;
        std::string text;
    } cases[] = {
        {top, 0, 0, " + Top"},
        {inner, 1, 0, "    + Inner"},
        {deep, 2, 0, "       + Deep"},
        {rootOption, 0, 1, "   Reset"},
        {innerOption, 1, 1, "      Reset"},
        {deepOption, 2, 1, "      Reset"},
        {unbound, 0, 1, "   "},
        {rootSwitch, 0, 1, "   Run : Yes"},
        {innerSwitch, 1, 1, "      Run : Yes"},
        {red, 1, 1, "      Red    [ ]"},
        {yellow, 1, 1, "      Yellow [*]"},
        {deepRed, 2, 1, "         Red    [ ]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.item.text(), c.text);
        EXPECT_EQ(c.item.level, c.level) << c.text;
        EXPECT_EQ(c.item.kind, c.kind) << c.text;
    }

    // Texts follow the live state: expanded, the flag and the shared colour are read again on each
    // text() call.
    top.expanded = true;
    flag = false;
    colour = 1;
    EXPECT_EQ(top.text(), " - Top");
    EXPECT_EQ(innerSwitch.text(), "      Run : No");
    EXPECT_EQ(red.text(), "      Red    [*]");
    EXPECT_EQ(yellow.text(), "      Yellow [ ]");
}

TEST(OsdMenuItems, AGroupKeepsItsMembersInJoiningOrderAndItsLongestName)
{
    int32_t choice = 0;
    OSD_MemberGroup group;
    OSD_MemberGroupItem b(3, "None", group, &choice);
    OSD_MemberGroupItem a(0, "Cursor keys+SPACE+COPY", group, &choice);
    OSD_MemberGroupItem c(1, "Keypad", group, &choice);
    ASSERT_EQ(group.members.size(), 3u);
    EXPECT_EQ(group.members[0], &b);
    EXPECT_EQ(group.members[1], &a);
    EXPECT_EQ(group.members[2], &c);
    // Members stay in the order they were built, not by value. The longest name has 22 characters,
    // so "Keypad" gets 22 − 6 = 16 spaces of padding before its mark.
    EXPECT_EQ(group.maxNameLength, 22);
    EXPECT_EQ(c.text(), "      Keypad" + std::string(16, ' ') + " [ ]");
}
