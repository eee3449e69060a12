package org.kem;

import java.lang.ref.PhantomReference;
import java.lang.ref.ReferenceQueue;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * Releases the native handle of a tracker the app forgot to close, once the
 * tracker is unreachable: java.lang.ref.Cleaner's job, written out because
 * Android offers that class only from API level 33 on.
 */
final class HandleCleaner {
    private static final ReferenceQueue<Object> QUEUE = new ReferenceQueue<>();
    // Keeps the references themselves reachable until they are released.
    private static final Set<Handle> LIVE = ConcurrentHashMap.newKeySet();
    private static final AtomicBoolean STARTED = new AtomicBoolean();

    private HandleCleaner() {
    }

    /** One native handle, released once: by close() or after its owner became unreachable. */
    static final class Handle extends PhantomReference<Object> {
        final long ptr;
        private final AtomicBoolean released = new AtomicBoolean();

        private Handle(Object owner, long ptr) {
            super(owner, QUEUE);
            this.ptr = ptr;
        }

        void release() {
            if (!released.compareAndSet(false, true)) return;
            LIVE.remove(this);
            Native.destroy(ptr);
        }
    }

    static Handle register(Object owner, long ptr) {
        if (STARTED.compareAndSet(false, true)) {
            Thread t = new Thread(HandleCleaner::drain, "kem-handle-cleaner");
            t.setDaemon(true);
            t.start();
        }
        Handle h = new Handle(owner, ptr);
        LIVE.add(h);
        return h;
    }

    private static void drain() {
        while (true) {
            try {
                ((Handle) QUEUE.remove()).release();
            } catch (InterruptedException e) {
                // keep serving: the handles of forgotten trackers must still be released
            }
        }
    }
}
