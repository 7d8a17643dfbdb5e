// Two-level name lists shared by counters and trace points.
//
// Both name their records by a group name and a record name within the group.
// The groups form one list in creation order; each group lists its records
// in creation order and lives while it has any. The owner of a list (the
// counters or the trace facility) serialises changes with its own lock and
// does its own logging; nothing here locks or logs.
#ifndef ZOTA_INSTRUMENT_NAMELIST_H
#define ZOTA_INSTRUMENT_NAMELIST_H

#include <string.h>

#include "core/clist.h"
#include "core/runtime.h"

namespace zt_names {

// Longest name and description; the fields hold one more byte for the NUL.
constexpr size_t kNameMax = 31;
constexpr size_t kDescMax = 255;

// A group. Its address is the group handle of the walking calls.
struct Group {
    ZTCList link;     // in the owner's list of groups
    ZTCList members;  // the group's records, in creation order
    char name[kNameMax + 1];
};

// Records (R) have the members `ZTCList link`, `Group *qName`,
// `char name[kNameMax + 1]` and `char description[kDescMax + 1]`.

inline Group *groupAt(ZTCList *l) { return ZT_CLIST_ENTRY(l, Group, link); }

template <typename R>
R *memberAt(ZTCList *l)
{
    return ZT_CLIST_ENTRY(l, R, link);
}

// True when every string is present and fits its field.
inline bool namesFit(const char *qName, const char *rName, const char *description)
{
    return qName && rName && description && strlen(qName) <= kNameMax &&
           strlen(rName) <= kNameMax && strlen(description) <= kDescMax;
}

inline Group *findGroup(ZTCList *groups, const char *name)
{
    for (ZTCList *l = groups->next; l != groups; l = l->next) {
        if (strcmp(groupAt(l)->name, name) == 0)
            return groupAt(l);
    }
    return nullptr;
}

template <typename R>
R *findMember(Group *group, const char *name)
{
    for (ZTCList *l = group->members.next; l != &group->members; l = l->next) {
        if (strcmp(memberAt<R>(l)->name, name) == 0)
            return memberAt<R>(l);
    }
    return nullptr;
}

enum class InsertResult { kInserted, kDuplicate, kNoMemory };

// Appends rec, whose name and description are filled in, to group qName,
// making the group when it is new. Called under the owner's lock.
template <typename R>
InsertResult insert(ZTCList *groups, R *rec, const char *qName)
{
    Group *group = findGroup(groups, qName);
    if (group && findMember<R>(group, rec->name))
        return InsertResult::kDuplicate;
    if (!group) {
        group = static_cast<Group *>(ZT_Calloc(1, sizeof(Group)));
        if (!group)
            return InsertResult::kNoMemory;
        ZT_INIT_CLIST(&group->members);
        strcpy(group->name, qName);
        ZT_APPEND_LINK(&group->link, groups);
    }
    rec->qName = group;
    ZT_APPEND_LINK(&rec->link, &group->members);
    return InsertResult::kInserted;
}

// Unlinks rec. When that empties its group, unlinks the group too and returns
// it for the caller to free; otherwise returns null. Called under the owner's
// lock.
template <typename R>
Group *remove(R *rec)
{
    Group *group = rec->qName;
    ZT_REMOVE_AND_INIT_LINK(&rec->link);
    if (!ZT_CLIST_IS_EMPTY(&group->members))
        return nullptr;
    ZT_REMOVE_AND_INIT_LINK(&group->link);
    return group;
}

// The group after group (the first when group is null), or null.
inline Group *nextGroup(ZTCList *groups, Group *group)
{
    ZTCList *l = group ? group->link.next : groups->next;
    return l == groups ? nullptr : groupAt(l);
}

// The record of group after rec (the first when rec is null), or null.
template <typename R>
R *nextMember(Group *group, R *rec)
{
    if (!group)
        return nullptr;
    ZTCList *l = rec ? rec->link.next : group->members.next;
    return l == &group->members ? nullptr : memberAt<R>(l);
}

// The record rName of group qName, or null.
template <typename R>
R *lookup(ZTCList *groups, const char *qName, const char *rName)
{
    if (!qName || !rName)
        return nullptr;
    Group *group = findGroup(groups, qName);
    return group ? findMember<R>(group, rName) : nullptr;
}

}  // namespace zt_names

#endif  // ZOTA_INSTRUMENT_NAMELIST_H
