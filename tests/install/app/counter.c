/* A counter application in C: scans the batch in the feeder through the front library, names each
   document's images in its code-line callback, and prints what it got. Exit status 0 when the batch
   ended without an error. */
#include "cqcallbacks.h"
#include "cqerrors.h"
#include "cqimage.h"
#include "cqrun.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Guards done and error, which finish() writes from the callbacks and main reads while it waits. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t ended = PTHREAD_COND_INITIALIZER;
static int done = 0, error = 0;

static void onCodeLine(char* line) {
    printf("codeline %s\n", line ? line : "");
    cqsImageNameFormat(0x202, "front%04d");
    cqsImageNameFormat(0x220, "back%04d");
}

static int onImageStored(ImageDescriptor* d) {
    if (d && d->Path) printf("image %u %s\n", d->DocNumber, d->Path);
    return 1;
}

static void finish(int code) {
    pthread_mutex_lock(&lock);
    /* The first non-zero code stays: after an error 5, the finish(0) from onAllDone sets done
       again but leaves error at 5, so the batch still counts as failed. */
    if (code && !error) error = code;
    done = 1;
    pthread_cond_signal(&ended);
    pthread_mutex_unlock(&lock);
}

static void onAllDone(int document) {
    printf("all done %d\n", document);
    finish(0);
}

static void onError(int code) {
    printf("error %d %s\n", code, cqGetErrorText((unsigned)code));
    finish(code);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: counter IMAGE-FOLDER\n");
        return 2;
    }
    if (cqInit(-1) != 1) {
        fprintf(stderr, "counter: no scanner\n");
        return 2;
    }
    /* The callbacks are in place before cqStart, so an event right after the start finds its
       handler. */
    cqOnCodeLine(onCodeLine);
    cqOnImageStored(0, onImageStored);
    cqOnImageStored(2, onImageStored);
    cqOnAllDone(onAllDone);
    cqOnError(onError);
    cqsImageDirectory(2 | 32, argv[1]);
    cqsImageSetup(0x202, 200, 5, 0); /* JPEG */
    cqsImageSetup(0x220, 200, 5, 0);
    cqReadMode(1);
    int r = cqStart();
    if (r != 1) {
        fprintf(stderr, "counter: the run did not start (%d)\n", r);
        return 1;
    }
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 60;
    pthread_mutex_lock(&lock);
    /* done is tested before each wait, so an end that came before main got here is not missed and
       a spurious wakeup goes back to waiting. The deadline is an absolute time on the condition
       variable's default clock, so wakeups do not stretch the 60 seconds. */
    while (!done)
        if (pthread_cond_timedwait(&ended, &lock, &until) != 0) break;
    const int ok = done && !error;
    pthread_mutex_unlock(&lock);
    fflush(stdout);
    if (!done) fprintf(stderr, "counter: no end of the batch within 60 s\n");
    return ok ? 0 : 1;
}
