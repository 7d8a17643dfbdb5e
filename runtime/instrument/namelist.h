// Two-level name lists shared by counters and trace points.
//
// Both name their records by a group name and a record name within the group.
// The groups form one list in creation order; each group lists its records
// in creation order and lives while it has any. A NameList belongs to its
// owner (the counters or the trace facility), which supplies the lock that
// serialises changes, the log module and the texts to log.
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

// What an owner logs, at debug level; each text takes the arguments named.
struct Texts {
    const char *created;         // group name, group, record name, record
    const char *deleting;        // group name, record name
    const char *deletingRecord;  // record name, record
    const char *deletingGroup;   // group name, group
    const char *names;           // group, record, group name, record name, description
    const char *nextGroup;       // group handle, result
    const char *nextMember;      // record handle, group handle, result
};

struct NameList {
    ZTLock *lock;  // the owner's lock; guards groups and every group's members
    ZTCList groups;
    ZTLogModule *log;
    const Texts *texts;
};

inline void init(NameList *l, ZTLock *lock, ZTLogModule *log, const Texts *texts)
{
    l->lock = lock;
    ZT_INIT_CLIST(&l->groups);
    l->log = log;
    l->texts = texts;
}

inline Group *groupAt(ZTCList *l) { return ZT_CLIST_ENTRY(l, Group, link); }

template <typename R>
R *memberAt(ZTCList *l)
{
    return ZT_CLIST_ENTRY(l, R, link);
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

// Appends rec, whose name is filled in, to group qName, making the group when
// it is new. Called with the lock held. Returns 0 or the error code.
template <typename R>
ZTErrorCode insertLocked(NameList *l, R *rec, const char *qName)
{
    Group *group = findGroup(&l->groups, qName);
    if (group && findMember<R>(group, rec->name))
        return ZT_INVALID_ARGUMENT_ERROR;  // a name repeated within its group
    if (!group) {
        group = static_cast<Group *>(ZT_Calloc(1, sizeof(Group)));
        if (!group)
            return ZT_OUT_OF_MEMORY_ERROR;
        ZT_INIT_CLIST(&group->members);
        strcpy(group->name, qName);
        ZT_APPEND_LINK(&group->link, &l->groups);
    }
    rec->qName = group;
    ZT_APPEND_LINK(&rec->link, &group->members);
    return 0;
}

// Makes a record: checks the names, allocates and zeroes it, copies the
// names, lets setUp(rec) fill in the rest (false: out of memory) and links it
// in. On failure undo(rec) releases what setUp made, the record is freed and
// null comes back with the error set. The copies never overrun the fields:
// longer names and descriptions are refused.
template <typename R, typename SetUp, typename Undo>
R *create(NameList *l, const char *qName, const char *rName, const char *description,
          SetUp &&setUp, Undo &&undo)
{
    if (!qName || !rName || !description || strlen(qName) > kNameMax || strlen(rName) > kNameMax ||
        strlen(description) > kDescMax) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    R *rec = static_cast<R *>(ZT_Calloc(1, sizeof(R)));
    if (!rec || !setUp(rec)) {
        ZT_Free(rec);
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    ZT_INIT_CLIST(&rec->link);
    strcpy(rec->name, rName);
    strcpy(rec->description, description);
    ZTErrorCode err;
    {
        ZTLockGuard hold(l->lock);
        err = insertLocked(l, rec, qName);
    }
    if (err) {
        undo(rec);
        ZT_Free(rec);
        ZT_SetError(err, 0);
        return nullptr;
    }
    ZT_LOG(l->log, ZT_LOG_DEBUG,
           (l->texts->created, rec->qName->name, static_cast<void *>(rec->qName), rec->name,
            static_cast<void *>(rec)));
    return rec;
}

// Unlinks rec, and its group when that was the group's last record, and
// frees both once the lock is left; undo(rec) releases what setUp made.
template <typename R, typename Undo>
void destroy(NameList *l, R *rec, Undo &&undo)
{
    ZT_LOG(l->log, ZT_LOG_DEBUG, (l->texts->deleting, rec->qName->name, rec->name));
    Group *group = rec->qName;
    bool emptied;
    {
        ZTLockGuard hold(l->lock);
        ZT_LOG(l->log, ZT_LOG_DEBUG, (l->texts->deletingRecord, rec->name, static_cast<void *>(rec)));
        ZT_REMOVE_AND_INIT_LINK(&rec->link);
        emptied = ZT_CLIST_IS_EMPTY(&group->members);
        if (emptied) {
            ZT_LOG(l->log, ZT_LOG_DEBUG,
                   (l->texts->deletingGroup, group->name, static_cast<void *>(group)));
            ZT_REMOVE_AND_INIT_LINK(&group->link);
        }
    }
    undo(rec);
    ZT_Free(rec);
    if (emptied)
        ZT_Free(group);
}

template <typename R>
void names(NameList *l, R *rec, const char **qName, const char **rName, const char **description)
{
    *qName = rec->qName->name;
    *rName = rec->name;
    *description = rec->description;
    ZT_LOG(l->log, ZT_LOG_DEBUG,
           (l->texts->names, static_cast<void *>(rec->qName), static_cast<void *>(rec), *qName,
            *rName, *description));
}

// The group after group (the first when group is null), or null. Takes no
// lock.
inline Group *nextGroup(NameList *l, Group *group)
{
    ZTCList *link = group ? group->link.next : l->groups.next;
    Group *next = link == &l->groups ? nullptr : groupAt(link);
    ZT_LOG(l->log, ZT_LOG_DEBUG,
           (l->texts->nextGroup, static_cast<void *>(group), static_cast<void *>(next)));
    return next;
}

// The record of group after rec (the first when rec is null), or null. Takes
// no lock.
template <typename R>
R *nextMember(NameList *l, R *rec, Group *group)
{
    R *next = nullptr;
    if (group) {
        ZTCList *link = rec ? rec->link.next : group->members.next;
        next = link == &group->members ? nullptr : memberAt<R>(link);
    }
    ZT_LOG(l->log, ZT_LOG_DEBUG,
           (l->texts->nextMember, static_cast<void *>(rec), static_cast<void *>(group),
            static_cast<void *>(next)));
    return next;
}

// The record rName of group qName, or null. Takes no lock.
template <typename R>
R *lookup(NameList *l, const char *qName, const char *rName)
{
    if (!qName || !rName)
        return nullptr;
    Group *group = findGroup(&l->groups, qName);
    return group ? findMember<R>(group, rName) : nullptr;
}

}  // namespace zt_names

#endif  // ZOTA_INSTRUMENT_NAMELIST_H
