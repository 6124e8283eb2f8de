"""Swift benchmark: a real Swift corpus, a generated 5,000-file corpus, and one file of many
unbalanced `.get(` calls.

    python3 bench/swift_bench.py [--repo DIR] [--build build/release] [--threads 8]
                                 [--files 5000]

Real corpus: the .swift files of Debian trixie's swiftlang sources (bench/fetch_swift_corpus.sh
OUT puts them in OUT/swift), unless --repo names another folder. For each corpus it prints the
build and the raw tree-sitter parse of the same files at the same thread count with their
ratio, the per-file stage (the parse figure of the build's "[timing] repo=" line: parse and
extract of every file on the pool) against the raw parse, and the build's peak RSS as a
multiple of the source bytes. Then one file of 10,000 `.get(` calls that a text scan never
sees close (a "(" in a comment inside each): the
parser's processor time against its raw parse (vesk_raw_parse --slowest). Goals: per-file
parse+extract within 1.5x the raw parse, build within 2x, peak RSS within 8x the source, the
unbalanced file within 2x its raw parse. Not a test: numbers depend on the machine.
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from build_bench import run_file_parse, run_raw  # noqa: E402
from go_bench import run_build  # noqa: E402

FILE = """import Foundation

/// Orders of shop {i}.
public final class Order{i} {{
    private var items: [Item] = []
    let api: APIClient{j} = APIClient{j}()
    var repo: Repo{i}?
    var count: Int {{ items.count }}
    var total: Double {{ items.reduce(0) {{ $0 + $1.price }} }}
    var status: String = "" {{ didSet {{ notify() }} }}

    init(api: APIClient{j}) {{ self.api = api }}

    subscript(i: Int) -> Item {{ items[i] }}

    func add(_ item: Item) {{
        items.append(item)
        api.send(item)
        repo?.save(self)
        notify()
    }}

    func load(id: String) {{
        var request = URLRequest(url: URL(string: "https://api.example.com/orders/\\(id)")!)
        request.httpMethod = "GET"
        URLSession.shared.dataTask(with: request) {{ data, _, _ in
            self.decode(data ?? Data())
        }}.resume()
    }}

    private func decode(_ data: Data) {{ _ = try? JSONDecoder().decode([Item].self, from: data) }}
    private func notify() {{ NotificationCenter.default.post(name: .init("order{i}"), object: self) }}
}}

extension Order{i}: CustomStringConvertible {{
    public var description: String {{ "Order{i}(\\(count))" }}
    func reload() {{ load(id: "\\(count)") }}
}}

struct Repo{i} {{
    func save(_ order: Order{i}) {{ Store.shared.put(order) }}
}}

func routes{i}(_ app: Application) {{
    app.get("orders{i}", ":id") {{ req in "" }}
    app.post("orders{i}") {{ req in "" }}
}}
"""


def generate_corpus(root, files):
    for i in range(files):
        d = os.path.join(root, "Sources", f"Module{i // 100}")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, f"Order{i}.swift"), "w") as f:
            f.write(FILE.format(i=i, j=i % 100))


def report(name, repo, threads, build_dir):
    raw = run_raw(repo, threads, build_dir)
    b = run_build(repo, threads, build_dir)
    mb = raw["bytes"] / 1e6
    print(f"{name}: files={raw['files']} source_mb={mb:.2f} threads={threads}")
    print(f"  build: wall={b['wall']:.3f}s peak_rss={b['rss_kb'] / 1024:.1f}MB nodes={b['nodes']} "
          f"edges={b['edges']}")
    print(f"  raw:   wall={raw['wall']:.3f}s")
    line = f"  build/raw={b['wall'] / raw['wall']:.2f}"
    if b["parse_s"] is not None:
        line += f" parse+extract/raw={b['parse_s'] / raw['wall']:.2f}"
    line += f" peak_rss/source={b['rss_kb'] * 1024 / max(raw['bytes'], 1):.1f}"
    print(line)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repo", default="/tmp/sw/swift")
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--files", type=int, default=5000)
    args = ap.parse_args()
    if os.path.isdir(args.repo):
        report(f"corpus {os.path.abspath(args.repo)}", os.path.abspath(args.repo), args.threads,
               args.build)
    else:
        print(f"corpus {args.repo} not found (run bench/fetch_swift_corpus.sh or pass --repo)")
    with tempfile.TemporaryDirectory() as root:
        generate_corpus(root, args.files)
        report(f"generated {args.files} files", root, args.threads, args.build)
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "Sources"))
        with open(os.path.join(root, "Sources", "Unbalanced.swift"), "w") as f:
            # Each call is closed, but the "(" in its comment leaves it open to a text scan.
            f.write("".join(f'let v{i} = cache.get(k{i} /* ( */)\n' for i in range(10000)))
        for line in run_file_parse(root, 1, args.build):
            if line.startswith("slow file="):
                print(f"unbalanced .get( x10000: {line[len('slow '):]}")


if __name__ == "__main__":
    main()
