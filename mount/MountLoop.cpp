// The daemon's loop: one listener that reads the device without sleeping for a while after each
// request, workers that take over the listening when a read goes off to be answered.
#include "MountLoop.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Fatal.h"

namespace {

struct Loop {
  struct fuse_session* session = nullptr;
  int device = -1;
  int wake = -1;  // an eventfd the ending writes to, for a listener asleep in poll()
  int maxThreads = 1;

  std::mutex mutex;
  std::condition_variable turn;  // a waiting worker may become the listener
  bool listening = false;        // a thread is the listener
  int waiting = 0;               // workers waiting for the turn
  System::Vector<pthread_t> threads;
  bool failed = false;
  std::atomic<bool> ending{false};
  sem_t ended;  // posted when the loop ends from inside, for the calling thread
};

// Ends the loop: every worker finishes what it answers and leaves. Called with the mutex held.
void End(Loop* loop, bool failed) {
  if (failed) loop->failed = true;
  if (loop->ending.exchange(true)) return;
  fuse_session_exit(loop->session);
  const uint64_t one = 1;
  if (write(loop->wake, &one, sizeof(one)) < 0) {
    // The eventfd's counter cannot overflow from one write; a failure leaves a listener in poll()
    // to the device's own end.
  }
  loop->turn.notify_all();
  sem_post(&loop->ended);
}

// The next request in *buf: 1, or 0 when the loop is to end, or -errno when the device failed.
int Receive(Loop* loop, struct fuse_buf* buf) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
  bool spinning = true;
  for (;;) {
    if (loop->ending.load(std::memory_order_relaxed)) return 0;
    const int got = fuse_session_receive_buf(loop->session, buf);
    if (got > 0) return 1;
    if (got == 0) return 0;  // unmounted, the connection lost, or the session ended
    if (got != -EAGAIN && got != -EINTR) return got;
    if (spinning) {
      spinning = std::chrono::steady_clock::now() < deadline;
      continue;
    }
    struct pollfd fds[2] = {{loop->device, POLLIN, 0}, {loop->wake, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return -errno;
    if ((fds[1].revents & POLLIN) != 0) return 0;
  }
}

// A request whose answer may take long: the listening goes to another thread first.
bool Slow(const struct fuse_buf& buf) {
  if (buf.size < sizeof(struct fuse_in_header)) return false;
  struct fuse_in_header header;
  memcpy(&header, buf.mem, sizeof(header));
  return header.opcode == FUSE_READ;
}

void* Work(void* data);

// Starts a worker. Called with the mutex held; false when no thread could be had.
bool Start(Loop* loop) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, Work, loop) != 0) return false;
  loop->threads.push_back(thread);
  return true;
}

void* Work(void* data) {
  Loop* loop = static_cast<Loop*>(data);
  struct fuse_buf buf;
  memset(&buf, 0, sizeof(buf));
  std::unique_lock<std::mutex> lock(loop->mutex);
  while (!loop->ending.load()) {
    if (loop->listening) {
      ++loop->waiting;
      loop->turn.wait(lock);
      --loop->waiting;
      continue;
    }
    loop->listening = true;
    lock.unlock();
    int got = 0;
    for (;;) {
      buf.size = 0;
      got = Receive(loop, &buf);
      if (got <= 0 || Slow(buf)) break;
      fuse_session_process_buf(loop->session, &buf);
    }
    lock.lock();
    loop->listening = false;
    if (got <= 0) {
      End(loop, got < 0);
      break;
    }
    if (loop->ending.load()) break;
    if (loop->waiting > 0) {
      loop->turn.notify_one();
    } else if (int(loop->threads.size()) < loop->maxThreads && !Start(loop)) {
      // No new thread: this one listens again once its read is answered.
    }
    lock.unlock();
    fuse_session_process_buf(loop->session, &buf);
    lock.lock();
  }
  lock.unlock();
  free(buf.mem);
  return nullptr;
}

}  // namespace

int ServeMount(struct fuse_session* session, int maxThreads) {
  Loop loop;
  loop.session = session;
  loop.device = fuse_session_fd(session);
  loop.maxThreads = maxThreads < 1 ? 1 : maxThreads;
  loop.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (loop.wake < 0) return -1;
  const int flags = fcntl(loop.device, F_GETFL);
  if (flags < 0 || fcntl(loop.device, F_SETFL, flags | O_NONBLOCK) != 0 ||
      sem_init(&loop.ended, 0, 0) != 0) {
    close(loop.wake);
    return -1;
  }

  // The workers leave the ending signals to this thread, which waits for them or for the end.
  sigset_t ending;
  sigset_t before;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  {
    std::lock_guard<std::mutex> lock(loop.mutex);
    if (!Start(&loop)) End(&loop, true);
  }
  // This thread takes them, even where the process was started with them blocked.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);

  while (!loop.ending.load()) {
    // A signal's handler ends the session and interrupts the wait; the second's timeout covers a
    // signal taken between the check and the wait.
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 1;
    sem_timedwait(&loop.ended, &until);
    if (fuse_session_exited(session)) {
      std::lock_guard<std::mutex> lock(loop.mutex);
      End(&loop, false);
    }
  }
  // No worker starts another once the loop is ending (it is told under the mutex), so the list
  // taken now is whole.
  System::Vector<pthread_t> threads;
  {
    std::lock_guard<std::mutex> lock(loop.mutex);
    threads = loop.threads;
  }
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  sem_destroy(&loop.ended);
  close(loop.wake);
  return loop.failed ? -1 : 0;
}
