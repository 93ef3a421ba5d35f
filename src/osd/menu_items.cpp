/*
 * Builds the text of each menu row from its level and state, and links children and radio rows to
 * their submenu and group.
 */
#include "osd/menu_items.h"

#include <algorithm>

void OSD_SubmenuItem::addChild(OSD_MenuItem& item)
{
    item.level = static_cast<uint8_t>(level + 1);
    children.push_back(&item);
}

std::string OSD_SubmenuItem::text() const
{
    // A collapsed "Disk" at level 1 gives 4 blanks and "+ Disk".
    return std::string(1 + 3 * level, ' ') + (expanded ? "-" : "+") + " " + name;
}

std::string OSD_OptionItem::text() const { return optionIndent() + (action ? action->name : std::string()); }

std::string OSD_BoolOptionItem::text() const
{
    return optionIndent() + name + " : " + (*value ? trueText : falseText);
}

OSD_MemberGroupItem::OSD_MemberGroupItem(int32_t value, std::string name, OSD_MemberGroup& group, int32_t* variable)
    : OSD_MenuItem(LEAF, 1), value(value), name(std::move(name)), group(&group), variable(variable)
{
    group.members.push_back(this);
    // Raises the group's width to this name when it is longer, capped at 255 so it fits the byte.
    group.maxNameLength = static_cast<uint8_t>(std::clamp<size_t>(this->name.size(), group.maxNameLength, 255));
}

std::string OSD_MemberGroupItem::text() const
{
    std::string padded = name;
    if (padded.size() < group->maxNameLength)
        padded.resize(group->maxNameLength, ' ');
    return std::string(3 + 3 * level, ' ') + padded + " [" + (chosen() ? "*" : " ") + "]";
}
