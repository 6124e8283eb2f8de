"""A generated corpus for the flow answers: Flask services of a given number of routes each, every
handler a call chain six deep whose last link calls the next service over `requests`, and Kafka
producer/consumer pairs between neighbouring services. One repository per service.

    python3 bench/gen_flows_corpus.py OUT_DIR ROUTES [PER_SERVICE]
"""
import os
import sys


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def generate(root, routes, per_service=500):
    services = max(1, routes // per_service)
    repos = []
    for i in range(services):
        nxt = (i + 1) % services
        parts = ["import requests\nfrom flask import Flask\nfrom kafka import KafkaConsumer, KafkaProducer\n\n"
                 "app = Flask(__name__)\nproducer = KafkaProducer()\n"]
        for j in range(per_service):
            parts.append(f"\n\ndef c{j}_5():\n    return requests.get(\"http://s{nxt}:8080/s{nxt}/r{j}\")\n")
            for d in range(4, 0, -1):
                parts.append(f"\n\ndef c{j}_{d}():\n    return c{j}_{d + 1}()\n")
            parts.append(f"\n\n@app.route(\"/s{i}/r{j}\")\ndef h{j}():\n    return c{j}_1()\n")
        for k in range(10):
            parts.append(f"\n\ndef publish{k}():\n    producer.send(\"s{nxt}.events.{k}\", b\"x\")\n")
            parts.append(f"\n\ndef consume{k}():\n    for m in KafkaConsumer(\"s{i}.events.{k}\"):\n"
                         f"        publish{k}()\n")
        repo = os.path.join(root, f"s{i}")
        write(os.path.join(repo, "app.py"), "".join(parts))
        repos.append(repo)
    return repos


if __name__ == "__main__":
    out = sys.argv[1]
    generate(out, int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 500)
