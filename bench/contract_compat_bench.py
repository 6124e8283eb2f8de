"""Contract compatibility benchmark: the two contract methods and contract_breaks_vs_rev
against the builds they sit beside.

    python3 bench/contract_compat_bench.py [--work DIR] [--proto-package DIR] [--build build/release]

Two inputs, both made under --work (a temporary folder by default):
- npm's google-proto-files (unpacked from `npm pack`, or the folder given) copied into two
  repositories, 5% of one copy's messages given an extra field: schema-copy pairings;
- a generated repository of 200 services, each with 50 OpenAPI operations, a Pact of its calls
  to the previous service, AsyncAPI channels and Kafka producer/consumer sides typed with Avro.
Prints, each step timed in its own process: the cold build; `contracts` (goal: at most 2% of
the cold build) and `contract_fields` (goal: at most 5%); `contract_breaks_vs_rev` on a
10-file change with warm caches, alone and with 3 client repositories (goals: the whole call
at most 0.6x one cold build; the judge at most 5% of one cold build, read here as an upper
bound: the call less its two warm builds, so the revision's tree and the diff count too; each
client at most 2x its own warm build). Calls of contract_breaks_vs_rev take the better of two,
the machine being shared. Not a test: numbers depend on the machine.
"""
import argparse
import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile

CHILD = r"""
import sys, time, vesk_py
step, repo = sys.argv[1], sys.argv[2]
rest = sys.argv[3:]
if step == "cold":
    t = time.perf_counter(); vesk_py.generate_many([repo] + rest, False); print(time.perf_counter() - t)
elif step == "warm":
    vesk_py.generate_many([repo] + rest, True)
    t = time.perf_counter(); vesk_py.generate_many([repo] + rest, True); print(time.perf_counter() - t)
elif step in ("contracts", "contract_fields"):
    g = vesk_py.generate_many([repo] + rest, False)
    t = time.perf_counter(); rows = getattr(g, step)(); dt = time.perf_counter() - t
    print(len(rows), file=sys.stderr); print(dt)
elif step == "breaks":
    vesk_py.contract_breaks_vs_rev(repo, with_repos=rest or None)  # warms the caches of this tree
    t = time.perf_counter(); r = vesk_py.contract_breaks_vs_rev(repo, with_repos=rest or None)
    dt = time.perf_counter() - t
    print(len(r["schemas"]), r["breaking"], file=sys.stderr); print(dt)
"""


def run(step, env, repo, *extra):
    out = subprocess.run([sys.executable, "-c", CHILD, step, repo, *extra], env=env, capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"{step} failed:\n{out.stderr[-3000:]}")
    lines = out.stderr.strip().splitlines()
    return float(out.stdout.strip().splitlines()[-1]), (lines[-1] if lines else "")


def best(n, step, env, repo, *extra):
    return min(run(step, env, repo, *extra)[0] for _ in range(n))


def git(repo, *args):
    env = dict(os.environ, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="b",
               GIT_AUTHOR_EMAIL="b@b", GIT_COMMITTER_NAME="b", GIT_COMMITTER_EMAIL="b@b")
    subprocess.run(["git", "-C", repo, *args], env=env, check=True, capture_output=True)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def openapi(i, ops):
    out = [f"openapi: 3.0.0\ninfo: {{title: svc{i}, version: '1'}}\npaths:\n"]
    for k in range(ops):
        out.append(f"  /svc{i}/items{k}/{{id}}:\n    post:\n      requestBody:\n        content:\n"
                   f"          application/json:\n            schema:\n              type: object\n"
                   f"              required: [sku]\n              properties:\n                sku: {{type: string}}\n"
                   f"                qty: {{type: integer}}\n      responses:\n        '200':\n          content:\n"
                   f"            application/json:\n              schema:\n                type: object\n"
                   f"                properties:\n                  id: {{type: string}}\n"
                   f"                  total: {{type: number}}\n")
    return "".join(out)


def pact(i, ops):
    import json
    inter = [{"description": f"item {k}", "request": {"method": "POST", "path": f"/svc{i - 1}/items{k}/7",
                                                       "body": {"sku": "a", "qty": 1}},
              "response": {"status": 200, "body": {"id": "x", "total": 1.5}}} for k in range(ops)]
    return json.dumps({"consumer": {"name": f"svc{i}"}, "provider": {"name": f"svc{i - 1}"}, "interactions": inter,
                       "metadata": {"pactSpecification": {"version": "2.0.0"}}})


def asyncapi(i):
    return (f"asyncapi: 2.6.0\ninfo: {{title: svc{i}, version: '1'}}\nchannels:\n"
            f"  svc{i}/events:\n    publish:\n      message:\n        payload:\n          type: object\n"
            f"          properties:\n            id: {{type: string}}\n            n: {{type: integer}}\n"
            f"  svc{i - 1}/events:\n    subscribe:\n      message:\n        payload:\n          type: object\n"
            f"          properties:\n            id: {{type: string}}\n")


def kafka(i):
    return (f"package svc{i};\n\nimport org.springframework.kafka.core.KafkaTemplate;\n"
            f"import org.apache.kafka.clients.consumer.ConsumerRecord;\n"
            f"import org.springframework.kafka.annotation.KafkaListener;\n\npublic class Events{i} {{\n"
            f"  private KafkaTemplate<String, Event{i}> kafkaTemplate;\n"
            f"  public void send(Event{i} e) {{\n    kafkaTemplate.send(\"svc{i}.events\", e);\n  }}\n"
            f"  @KafkaListener(topics = \"svc{i - 1}.events\")\n"
            f"  public void on(ConsumerRecord<String, Event{i - 1}> rec) {{ }}\n}}\n")


def avro(i):
    return ('{"type":"record","name":"Event%d","namespace":"svc%d","fields":[{"name":"id","type":"string"},'
            '{"name":"n","type":"int"}]}\n' % (i, i))


def generated_corpus(root, services=200, ops=50):
    for i in range(services):
        d = os.path.join(root, f"svc{i}")
        write(os.path.join(d, "openapi.yaml"), openapi(i, ops))
        if i:
            write(os.path.join(d, "pacts", f"svc{i}-svc{i - 1}.json"), pact(i, ops))
        write(os.path.join(d, "asyncapi.yaml"), asyncapi(i))
        write(os.path.join(d, "schemas", f"event{i}.avsc"), avro(i))
        write(os.path.join(d, "src", "main", "java", f"svc{i}", f"Events{i}.java"), kafka(i))


def client_repo(root, n, services=200):
    lines = ["import requests\n"]
    for k in range(40):
        s = (n * 37 + k) % services
        lines.append(f"\ndef call{k}():\n    return requests.post('http://svc{s}/svc{s}/items{k}/1').json()\n")
    write(os.path.join(root, "client.py"), "".join(lines))


def proto_package(work):
    d = os.path.join(work, "npm")
    os.makedirs(d, exist_ok=True)
    subprocess.run(["npm", "pack", "google-proto-files"], cwd=d, check=True, capture_output=True)
    tgz = glob.glob(os.path.join(d, "google-proto-files-*.tgz"))[0]
    subprocess.run(["tar", "xzf", tgz], cwd=d, check=True)
    return os.path.join(d, "package")


def edit_messages(root, share=0.05, seed=7):
    protos = sorted(glob.glob(os.path.join(root, "**", "*.proto"), recursive=True))
    rng = random.Random(seed)
    edited = 0
    for p in protos:
        with open(p, encoding="utf-8", errors="replace") as f:
            text = f.read()
        parts = text.split("\nmessage ")
        for j in range(1, len(parts)):
            if rng.random() < share:
                head, sep, body = parts[j].partition("{")
                if sep:
                    parts[j] = head + "{\n  string bench_extra = 9999;" + body
                    edited += 1
        with open(p, "w", encoding="utf-8") as f:
            f.write("\nmessage ".join(parts))
    return edited


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work")
    ap.add_argument("--proto-package")
    ap.add_argument("--build", default="build/release")
    args = ap.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="vesk-contract-bench-")
    env = dict(os.environ, PYTHONPATH=os.path.abspath(os.path.join(args.build, "py")))
    env.pop("VESK_NO_PERSIST", None)

    pkg = args.proto_package or proto_package(work)
    a, b = os.path.join(work, "proto_a"), os.path.join(work, "proto_b")
    if not os.path.exists(b):  # a reused work folder keeps its edited copy as it was
        shutil.copytree(pkg, b)
        with open(os.path.join(b, ".bench-edited"), "w") as f:
            f.write(str(edit_messages(b)))
    if not os.path.exists(a):
        shutil.copytree(pkg, a)
    with open(os.path.join(b, ".bench-edited")) as f:
        edited = int(f.read())
    cold = best(2, "cold", env, a, b)
    t_c, n_c = run("contracts", env, a, b)
    t_f, n_f = run("contract_fields", env, a, b)
    print(f"google-proto-files x2 ({edited} messages edited): cold build {cold:.3f}s")
    print(f"  contracts {t_c * 1000:.1f}ms ({t_c / cold:.1%} of cold, goal <=2%) rows={n_c}")
    print(f"  contract_fields {t_f * 1000:.1f}ms ({t_f / cold:.1%} of cold, goal <=5%) rows={n_f}")

    corpus = os.path.join(work, "corpus")
    if not os.path.exists(corpus):
        generated_corpus(corpus)
        git(corpus, "init", "-q")
        git(corpus, "add", "-A")
        git(corpus, "commit", "-q", "-m", "corpus")
    cold = best(2, "cold", env, corpus)
    t_c, n_c = run("contracts", env, corpus)
    t_f, n_f = run("contract_fields", env, corpus)
    print(f"generated corpus (200 services x 50 operations): cold build {cold:.3f}s")
    print(f"  contracts {t_c * 1000:.1f}ms ({t_c / cold:.1%} of cold, goal <=2%) rows={n_c}")
    print(f"  contract_fields {t_f * 1000:.1f}ms ({t_f / cold:.1%} of cold, goal <=5%) rows={n_f}")

    for i in range(10):  # the 10-file change
        p = os.path.join(corpus, f"svc{i * 20}", "openapi.yaml")
        with open(p) as f:
            text = f.read()
        with open(p, "w") as f:
            f.write(text.replace("required: [sku]", "required: [sku, qty]", 5))
    warm = best(2, "warm", env, corpus)
    (whole, rows), again = run("breaks", env, corpus), run("breaks", env, corpus)
    whole = min(whole, again[0])  # the machine is shared: the better of two
    print(f"  contract_breaks_vs_rev (10 files changed): {whole:.3f}s ({whole / cold:.2f}x cold, goal <=0.6x); "
          f"warm build {warm:.3f}s; the call less two warm builds (tree, diff, judge) "
          f"{max(whole - 2 * warm, 0) * 1000:.0f}ms "
          f"({max(whole - 2 * warm, 0) / cold:.1%} of cold, goal <=5%); schemas, breaking: {rows}")
    clients = []
    for n in range(3):
        c = os.path.join(work, f"client{n}")
        if not os.path.exists(c):
            client_repo(c, n)
        clients.append(c)
    client_warm = sum(best(2, "warm", env, c) for c in clients)
    with_clients, rows = min(run("breaks", env, corpus, *clients), run("breaks", env, corpus, *clients))
    per_client = max(with_clients - whole, 0) / 3
    print(f"  with 3 clients: {with_clients:.3f}s; per client {per_client * 1000:.0f}ms "
          f"({per_client / (client_warm / 3):.1f}x its warm build of {client_warm / 3 * 1000:.0f}ms, goal <=2x); "
          f"schemas, breaking: {rows}")
    print(f"work folder: {work}")


if __name__ == "__main__":
    main()
