// The main event queue's pollable notification descriptor.
#ifndef ZOTA_DATA_EVENT_NOTIFY_H
#define ZOTA_DATA_EVENT_NOTIFY_H

// A new descriptor, not readable yet; -1 with errno set on failure.
int _ZL_NewEventNotifier(void);
// Makes the descriptor readable. 0, or the errno of the failure.
int _ZL_SignalEventNotifier(int fd);
// Makes it unreadable again until the next signal.
void _ZL_DrainEventNotifier(int fd);
void _ZL_CloseEventNotifier(int fd);

#endif  // ZOTA_DATA_EVENT_NOTIFY_H
