package com.veltranovasystems.kelo.agent.core.converse;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.ScheduledFuture;
import java.util.concurrent.TimeUnit;
import java.util.regex.Pattern;
import java.util.regex.PatternSyntaxException;

/**
 * The agent's side of the driver for tests: the class the library's JNI
 * functions belong to, and a small interpreter that drives them from a script.
 *
 * <pre>
 * java -cp CLASSES com.veltranovasystems.kelo.agent.core.converse.DriverTransaction LIBRARY SCRIPT
 * java -cp CLASSES com.veltranovasystems.kelo.agent.core.converse.DriverTransaction --bench LIBRARY [REQUESTS [IDLE_SECONDS]]
 * </pre>
 *
 * A script has one command per line; blank lines and lines starting with '#'
 * are ignored. Texts are written with the escapes \n, \r, \t, \\ (one
 * backslash) and a backslash, 'u' and four hex digits (one UTF-16 unit, so
 * that U+00E9 or U+20AC can be sent).
 * <pre>
 * start [location]           start(location); no location is the empty string
 * stop                       stop()
 * request text               request(text, buffer)
 * threads N [M] request text N threads at once, each making M requests (default 1);
 *                            {t} (thread 0..N-1) and {n} (request 0..M-1) in the
 *                            text and in the checks that follow are replaced
 * expect text                the answer of each call of the last command is text
 * match regex                ... matches the Java regular expression (whole answer)
 * expectint N                the result of each call of the last command is N
 * within MS                  each call of the last command returned within MS ms
 * sleep MS                   waits
 * deadline MS                a call that has not returned after MS ms (default
 *                            10000) counts as a hang: the run stops at once
 * poll MS text               request(text) again every 100 ms until the answer
 *                            passes the check on the next line (expect or
 *                            match), for at most MS ms; the check then runs once
 *                            on the last answer
 * show text                  request(text) and prints the answer
 * echo text                  prints text
 * touch path                 creates an empty file (a sign to a test that serves
 *                            the lines: the script has come this far)
 * </pre>
 * Every request's buffer already holds a marker; the answer is what the call
 * appended after it, so an answer that replaced the buffer's content fails.
 * Prints one line per failed check and "N passed, N failed"; exits 0 when
 * nothing failed and at least one check passed, 1 otherwise, 2 on a bad
 * script, 3 on a hang.
 */
public class DriverTransaction {
    public static native int start(String location);

    public static native int request(String text, StringBuffer answer);

    public static native int stop();

    public static void main(String[] args) {
        try {
            if (args.length >= 2 && args[0].equals("--bench")) {
                System.load(args[1]);
                Bench.run(args.length > 2 ? Integer.parseInt(args[2]) : 10000,
                          args.length > 3 ? Integer.parseInt(args[3]) : 20);
                System.exit(0);
            }
            if (args.length != 2) {
                System.err.println("usage: DriverTransaction LIBRARY SCRIPT | --bench LIBRARY [REQUESTS [IDLE_SECONDS]]");
                System.exit(2);
            }
            System.load(args[0]);
            Script script = new Script(Paths.get(args[1]));
            int status = script.run();
            System.out.flush();
            // halt: threads of a driver left running must not keep the process.
            Runtime.getRuntime().halt(status);
        } catch (ScriptError error) {
            System.out.println("SCRIPT " + error.getMessage());
            System.out.flush();
            Runtime.getRuntime().halt(2);
        } catch (IOException | RuntimeException | UnsatisfiedLinkError error) {
            System.out.println("ERROR " + error);
            System.out.flush();
            Runtime.getRuntime().halt(2);
        }
    }

    /** A script line that cannot be read. */
    static final class ScriptError extends Exception {
        private static final long serialVersionUID = 1L;

        ScriptError(String message) { super(message); }
    }

    /** The text of an escaped script argument. */
    static String unescape(String text) throws ScriptError {
        StringBuilder out = new StringBuilder(text.length());
        for (int i = 0; i < text.length(); ++i) {
            char c = text.charAt(i);
            if (c != '\\') {
                out.append(c);
                continue;
            }
            if (++i == text.length()) {
                throw new ScriptError("a lone backslash ends \"" + text + "\"");
            }
            char kind = text.charAt(i);
            switch (kind) {
                case 'n': out.append('\n'); break;
                case 'r': out.append('\r'); break;
                case 't': out.append('\t'); break;
                case '\\': out.append('\\'); break;
                case 'u': {
                    String digits = i + 5 <= text.length() ? text.substring(i + 1, i + 5) : "";
                    if (!digits.matches("[0-9A-Fa-f]{4}")) {
                        throw new ScriptError("\\u needs four hex digits in \"" + text + "\"");
                    }
                    out.append((char) Integer.parseInt(digits, 16));
                    i += 4;
                    break;
                }
                default:
                    throw new ScriptError("unknown escape \\" + kind + " in \"" + text + "\"");
            }
        }
        return out.toString();
    }

    /** A text written back with escapes, for messages. */
    static String escape(String text) {
        if (text == null) {
            return "(none)";
        }
        StringBuilder out = new StringBuilder("\"");
        for (char c : text.toCharArray()) {
            switch (c) {
                case '\n': out.append("\\n"); break;
                case '\r': out.append("\\r"); break;
                case '\t': out.append("\\t"); break;
                case '\\': out.append("\\\\"); break;
                default:
                    if (c < 0x20 || c > 0x7e) {
                        out.append(String.format("\\u%04X", (int) c));
                    } else {
                        out.append(c);
                    }
            }
        }
        return out.append('"').toString();
    }

    /** One call of a native method and what it gave. */
    static final class Call {
        final int thread;
        final int index;
        final String sent;
        int result;
        String answer;  // null for start and stop
        long nanos;

        Call(int thread, int index, String sent) {
            this.thread = thread;
            this.index = index;
            this.sent = sent;
        }

        /** A check's text with this call's placeholders filled in. */
        String fill(String text) {
            return text.replace("{t}", Integer.toString(thread)).replace("{n}", Integer.toString(index));
        }

        String describe() {
            return (sent == null ? "" : "request " + escape(sent) + " ") + "-> " + result +
                   (answer == null ? "" : ", answer " + escape(answer)) +
                   String.format(" (%.1f ms)", nanos / 1e6);
        }
    }

    /** The marker every request's buffer holds before the call. */
    static final String MARKER = "<rig>";

    static Call doRequest(Call call) {
        StringBuffer buffer = new StringBuffer(MARKER);
        long begin = System.nanoTime();
        call.result = request(call.sent, buffer);
        call.nanos = System.nanoTime() - begin;
        String all = buffer.toString();
        call.answer = all.startsWith(MARKER) ? all.substring(MARKER.length())
                                             : "<buffer lost its content, holds " + escape(all) + ">";
        return call;
    }

    /** Runs the commands of a script file. */
    static final class Script {
        private final Path path;
        private final ScheduledExecutorService watchdog = Executors.newSingleThreadScheduledExecutor(task -> {
            Thread thread = new Thread(task, "rig-watchdog");
            thread.setDaemon(true);
            return thread;
        });
        private long deadlineMillis = 10000;
        // A pending poll: its request text and how long the next check may wait.
        private String pollText;
        private long pollMillis;
        private List<Call> last = new ArrayList<>();
        private int lineNumber;
        private int passed;
        private int failed;

        Script(Path path) { this.path = path; }

        int run() throws IOException, ScriptError {
            List<String> lines = Files.readAllLines(path, StandardCharsets.UTF_8);
            for (String raw : lines) {
                ++lineNumber;
                String line = raw.endsWith("\r") ? raw.substring(0, raw.length() - 1) : raw;
                if (line.trim().isEmpty() || line.trim().startsWith("#")) {
                    continue;
                }
                command(line);
            }
            System.out.println(passed + " passed, " + failed + " failed");
            return failed == 0 && passed > 0 ? 0 : 1;
        }

        private String where() { return path.getFileName() + ":" + lineNumber; }

        private void command(String line) throws ScriptError {
            int space = line.indexOf(' ');
            String word = space < 0 ? line : line.substring(0, space);
            String rest = space < 0 ? "" : line.substring(space + 1);
            switch (word) {
                case "start": {
                    String location = unescape(rest);
                    last = guarded(line, 1, () -> {
                        Call call = new Call(0, 0, null);
                        long begin = System.nanoTime();
                        call.result = start(location);
                        call.nanos = System.nanoTime() - begin;
                        return List.of(call);
                    });
                    break;
                }
                case "stop":
                    last = guarded(line, 1, () -> {
                        Call call = new Call(0, 0, null);
                        long begin = System.nanoTime();
                        call.result = stop();
                        call.nanos = System.nanoTime() - begin;
                        return List.of(call);
                    });
                    break;
                case "request": {
                    String text = unescape(rest);
                    last = guarded(line, 1, () -> List.of(doRequest(new Call(0, 0, text))));
                    break;
                }
                case "threads":
                    last = threads(line, rest);
                    break;
                case "expect": {
                    String expected = unescape(rest);
                    check(line, call -> call.answer != null && call.answer.equals(call.fill(expected)));
                    break;
                }
                case "match": {
                    try {
                        Pattern.compile(new Call(0, 0, null).fill(rest));
                    } catch (PatternSyntaxException bad) {
                        throw new ScriptError(where() + ": bad regular expression: " + bad.getDescription());
                    }
                    check(line, call -> call.answer != null &&
                                        Pattern.compile(call.fill(rest), Pattern.DOTALL).matcher(call.answer).matches());
                    break;
                }
                case "expectint": {
                    int expected = number(rest);
                    check(line, call -> call.result == expected);
                    break;
                }
                case "within": {
                    long limit = number(rest) * 1000000L;
                    check(line, call -> call.nanos <= limit);
                    break;
                }
                case "sleep":
                    try {
                        Thread.sleep(number(rest));
                    } catch (InterruptedException stopped) {
                        Thread.currentThread().interrupt();
                    }
                    break;
                case "deadline":
                    deadlineMillis = number(rest);
                    break;
                case "poll": {
                    int space2 = rest.indexOf(' ');
                    if (space2 < 0) {
                        throw new ScriptError(where() + ": expected \"poll MS text\"");
                    }
                    pollMillis = number(rest.substring(0, space2));
                    pollText = unescape(rest.substring(space2 + 1));
                    last = guarded(line, 1, () -> List.of(doRequest(new Call(0, 0, pollText))));
                    break;
                }
                case "show": {
                    String text = unescape(rest);
                    last = guarded(line, 1, () -> List.of(doRequest(new Call(0, 0, text))));
                    System.out.println("  " + escape(text) + " -> " + escape(last.get(0).answer));
                    break;
                }
                case "echo":
                    System.out.println(unescape(rest));
                    break;
                case "touch":
                    try {
                        Files.write(Paths.get(unescape(rest)), new byte[0]);
                    } catch (IOException failed) {
                        throw new ScriptError(where() + ": cannot create " + rest + ": " + failed);
                    }
                    break;
                default:
                    throw new ScriptError(where() + ": unknown command \"" + word + "\"");
            }
        }

        private int number(String text) throws ScriptError {
            try {
                return Integer.parseInt(text.trim());
            } catch (NumberFormatException bad) {
                throw new ScriptError(where() + ": \"" + text + "\" is no number");
            }
        }

        interface Calls {
            List<Call> make() throws Exception;
        }

        interface Test {
            boolean ok(Call call);
        }

        /**
         * Makes the calls of one command. When they have not all returned
         * after the deadline (times the requests each thread makes), the run
         * ends at once: a hung call would otherwise hang the test.
         */
        private List<Call> guarded(String line, int perThread, Calls calls) throws ScriptError {
            final String at = where();
            final long limit = deadlineMillis * perThread;
            ScheduledFuture<?> alarm = watchdog.schedule(() -> {
                System.out.println("HANG " + at + ": \"" + line + "\" has not returned after " + limit + " ms");
                System.out.println(passed + " passed, " + (failed + 1) + " failed");
                System.out.flush();
                Runtime.getRuntime().halt(3);
            }, limit, TimeUnit.MILLISECONDS);
            try {
                return calls.make();
            } catch (ScriptError error) {
                throw error;
            } catch (Exception error) {
                throw new ScriptError(at + ": " + error);
            } finally {
                alarm.cancel(false);
            }
        }

        private List<Call> threads(String line, String rest) throws ScriptError {
            // "N request text" or "N M request text"; the text may hold blanks.
            String[] two = rest.split(" ", 3);
            String[] three = rest.split(" ", 4);
            int count;
            int each = 1;
            String escaped;
            if (two.length >= 2 && two[1].equals("request")) {
                count = number(two[0]);
                escaped = two.length > 2 ? two[2] : "";
            } else if (three.length >= 3 && three[2].equals("request")) {
                count = number(three[0]);
                each = number(three[1]);
                escaped = three.length > 3 ? three[3] : "";
            } else {
                throw new ScriptError(where() + ": expected \"threads N [M] request text\"");
            }
            if (count < 1 || each < 1) {
                throw new ScriptError(where() + ": thread and request counts must be positive");
            }
            String text = unescape(escaped);
            final int threads = count;
            final int requests = each;
            return guarded(line, requests, () -> {
                Call[][] calls = new Call[threads][requests];
                CyclicBarrier together = new CyclicBarrier(threads);
                Thread[] workers = new Thread[threads];
                for (int t = 0; t < threads; ++t) {
                    final int thread = t;
                    workers[t] = new Thread(() -> {
                        try {
                            together.await();
                        } catch (Exception ignored) {
                            // Start anyway; only the overlap gets smaller.
                        }
                        for (int n = 0; n < requests; ++n) {
                            String sent = text.replace("{t}", Integer.toString(thread))
                                              .replace("{n}", Integer.toString(n));
                            calls[thread][n] = doRequest(new Call(thread, n, sent));
                        }
                    }, "rig-request-" + t);
                    workers[t].start();
                }
                for (Thread worker : workers) {
                    worker.join();
                }
                List<Call> all = new ArrayList<>();
                for (Call[] row : calls) {
                    all.addAll(Arrays.asList(row));
                }
                return all;
            });
        }

        private void check(String line, Test test) throws ScriptError {
            if (pollText != null) {
                final String text = pollText;
                final long end = System.nanoTime() + pollMillis * 1000000L;
                pollText = null;
                while (!last.isEmpty() && !test.ok(last.get(0)) && System.nanoTime() < end) {
                    try {
                        Thread.sleep(100);
                    } catch (InterruptedException stopped) {
                        Thread.currentThread().interrupt();
                        break;
                    }
                    last = guarded(line, 1, () -> List.of(doRequest(new Call(0, 0, text))));
                }
            }
            if (last.isEmpty()) {
                ++failed;
                System.out.println("FAIL " + where() + ": \"" + line + "\" follows no call");
                return;
            }
            List<Call> bad = new ArrayList<>();
            for (Call call : last) {
                if (!test.ok(call)) {
                    bad.add(call);
                }
            }
            if (bad.isEmpty()) {
                ++passed;
                return;
            }
            ++failed;
            System.out.println("FAIL " + where() + ": " + line + "  (" + bad.size() + " of " + last.size() + " calls)");
            for (Call call : bad.subList(0, Math.min(3, bad.size()))) {
                System.out.println("     " + (last.size() > 1 ? "thread " + call.thread + " #" + call.index + ": " : "") +
                                   call.describe());
            }
        }
    }

    /** Round-trip and idle figures of the driver through the JNI functions. */
    static final class Bench {
        static final String REQUEST = "-1\n328\n";
        static final String ANSWER = "-1;0\n328;0 0\n";
        // Threads of the JVM itself, by the start of their names.
        static final String[] JVM_THREADS = {
            "C1 Compiler", "C2 Compiler", "GC Thread", "G1 ", "VM ", "Common-Cleaner", "Reference Handl",
            "Finalizer", "Signal Dispatch", "Service Thread", "Monitor Deflati", "Notification Th",
            "Sweeper", "Attach Listener", "process reaper", "rig-"};

        static void run(int requests, int idleSeconds) throws IOException {
            Set<String> before = tasks();
            long begin = System.nanoTime();
            int started = start("");
            System.out.printf("start(\"\") -> %d in %.1f ms%n", started, (System.nanoTime() - begin) / 1e6);
            if (started != 1) {
                System.exit(1);
            }
            int wrong = 0;
            StringBuffer buffer = new StringBuffer();
            for (int i = 0; i < Math.max(1000, requests / 10); ++i) {  // warm-up, also for the compiler
                buffer.setLength(0);
                request(REQUEST, buffer);
            }
            long[] nanos = new long[requests];
            for (int i = 0; i < requests; ++i) {
                buffer.setLength(0);
                long at = System.nanoTime();
                request(REQUEST, buffer);
                nanos[i] = System.nanoTime() - at;
                if (!ANSWER.contentEquals(buffer)) {
                    ++wrong;
                }
            }
            Arrays.sort(nanos);
            System.out.printf("JNI request %s: %d round trips, median %.1f us, 99th percentile %.1f us, wrong answers %d%n",
                              escape(REQUEST), requests, nanos[requests / 2] / 1e3,
                              nanos[(int) Math.ceil(requests * 0.99) - 1] / 1e3, wrong);

            Set<String> driver = new HashSet<>(tasks());
            driver.removeAll(before);
            driver.removeIf(task -> isJvmThread(task));
            System.gc();
            sleep(1000);
            Map<String, Long> driverStart = cpu(driver);
            long processStart = total(cpu(tasks()));
            long idleBegin = System.nanoTime();
            sleep(idleSeconds * 1000L);
            double seconds = (System.nanoTime() - idleBegin) / 1e9;
            long driverUsed = 0;
            for (Map.Entry<String, Long> now : cpu(driver).entrySet()) {
                driverUsed += now.getValue() - driverStart.getOrDefault(now.getKey(), now.getValue());
            }
            long processUsed = total(cpu(tasks())) - processStart;
            List<String> names = new ArrayList<>();
            for (String task : driver) {
                names.add(name(task));
            }
            report("driver threads (" + driver.size() + ": " + String.join(", ", names) + ")", driverUsed, seconds);
            report("whole JVM process", processUsed, seconds);
            stop();
        }

        static void report(String what, long nanos, double seconds) {
            double perMinute = nanos / 1e6 * 60 / seconds;
            System.out.printf("idle CPU, %s, %s: %.2f ms over %.1f s = %.2f ms per minute = %.4f %% of one core%n",
                              System.getProperty("kelo.bench.label", "no UPS"), what, nanos / 1e6, seconds,
                              perMinute, perMinute / 600);
        }

        static void sleep(long millis) {
            try {
                Thread.sleep(millis);
            } catch (InterruptedException stopped) {
                Thread.currentThread().interrupt();
            }
        }

        static Set<String> tasks() throws IOException {
            Set<String> ids = new HashSet<>();
            try (var list = Files.list(Paths.get("/proc/self/task"))) {
                list.forEach(task -> ids.add(task.getFileName().toString()));
            }
            return ids;
        }

        static String name(String task) {
            try {
                return Files.readString(Paths.get("/proc/self/task", task, "comm")).trim();
            } catch (IOException gone) {
                return null;
            }
        }

        static boolean isJvmThread(String task) {
            String name = name(task);
            if (name == null) {
                return true;  // ended: nothing to measure
            }
            for (String prefix : JVM_THREADS) {
                if (name.startsWith(prefix)) {
                    return true;
                }
            }
            return false;
        }

        /** CPU time of each task in ns: schedstat where the kernel has it, else stat's clock ticks. */
        static Map<String, Long> cpu(Set<String> tasks) {
            Map<String, Long> times = new HashMap<>();
            for (String task : tasks) {
                try {
                    Path dir = Paths.get("/proc/self/task", task);
                    Path schedstat = dir.resolve("schedstat");
                    if (Files.exists(schedstat)) {
                        times.put(task, Long.parseLong(Files.readString(schedstat).trim().split(" ")[0]));
                    } else {
                        String stat = Files.readString(dir.resolve("stat"));
                        String[] fields = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
                        // utime and stime, fields 14 and 15 of the line, in ticks of 10 ms.
                        times.put(task, (Long.parseLong(fields[11]) + Long.parseLong(fields[12])) * 10000000L);
                    }
                } catch (IOException | RuntimeException gone) {
                    // The task ended meanwhile.
                }
            }
            return times;
        }

        static long total(Map<String, Long> times) {
            long sum = 0;
            for (long value : times.values()) {
                sum += value;
            }
            return sum;
        }
    }
}
