"""Writes a synthetic Dart repository for the Dart benchmark: per file, imports, classes with
constructors, accessors, operators and methods calling each other, mixins, an enum with
constants, extensions, documented top-level variables and functions, in many folders.

    python3 bench/gen_dart_corpus.py /tmp/dartcorpus [--files 5000] [--http]

With --http each file instead holds a service class with Dio fields making 30 requests, a
GoRouter of 20 routes and one BaseOptions, and one more file holds 20,000 GoRoute calls whose
paths are constants (no literal to take).
"""
import argparse
import os

HEAD = '''import 'package:flutter/material.dart' show Widget, Text hide Text;
import 'package:shop/common.dart' as common;
import '../p{prev}/file{prev_i}.dart';

/// Base URL of part {i}.
const base{i} = 'https://api.example.com/p{i}';
final registry{i} = Registry.create();

enum Status{i} {{ open(1), done(2), lost(3); const Status{i}(this.code); final int code; }}

mixin Audit{i} on Object {{
  void audit(String what) {{ log(what); }}
}}
'''

CLASS = '''
/// Orders of part {i}, unit {j}.
class Order{i}x{j} extends common.Entity with Audit{i} implements Comparable<Order{i}x{j}> {{
  final Repo repo = Repo.instance();
  final int qty;
  late final Map<String, int>? cache;
  Order{i}x{j}(this.qty);
  Order{i}x{j}.draft() : qty = zero();
  factory Order{i}x{j}.from(Map m) => Order{i}x{j}(m['qty']);
  int get total => qty * 2;
  set total(int v) {{ cache?.clear(); }}
  bool operator ==(Object o) => o is Order{i}x{j} && o.qty == qty;
  int compareTo(Order{i}x{j} other) => qty.compareTo(other.qty);
  Future<void> close() async {{
    save();
    this.save();
    repo.find(qty).then((r) {{ handle(r); }});
    for (final item in items()) {{ item.check(); }}
    try {{ common.Logger.info('close $qty'); }} catch (e, st) {{ report(e, st); }}
    audit('closed ${{qty}}');
  }}
  void save() {{ repo.store(this).commit(); }}
  Iterable<int> items() sync* {{ yield qty; }}
}}

extension on Order{i}x{j} {{ bool get empty{j} => qty == 0; }}
'''

TAIL = '''
extension on List<int> {{ int sum{i}() => fold(0, (a, b) => a + b); }}

/// Entry of part {i}.
int run{i}(List<String> args) {{
  final o = Order{i}x0(args.length);
  o.close();
  return helper{i}(o.total);
}}

int helper{i}(int x) => x + zero();
int zero() => 0;
'''


HTTP = '''import 'package:dio/dio.dart';
import 'package:go_router/go_router.dart';

/// Endpoints of part {i}.
class Api{i} {{
  static const String root = 'https://api{i}.example.com';
  static String get health => '/health{i}';
}}

final client{i} = Dio(BaseOptions(baseUrl: Api{i}.root, connectTimeout: timeout));

class Service{i} {{
  final Dio transport = Dio();
  final Dio _dio = Dio();
  Service{i}(this.repo);
  final Repo repo;
{requests}
}}

final router{i} = GoRouter(routes: [
{routes}
]);
'''

REQUEST = '''  Future<Response> call{k}(int id) async {{
    final r = await transport.{verb}('/v{i}/items{k}/$id', data: {{'id': id}});
    await _dio.get<Map<String, dynamic>>('/v{i}/meta{k}');
    return r;
  }}
'''

ROUTE = '''  GoRoute(path: '/p{i}/screen{k}', builder: (context, state) => Screen{k}(id: state.params['id'])),'''

VERBS = ["get", "post", "put", "delete", "patch"]


def write_http_corpus(root, files):
    folders = max(1, files // 50)
    for i in range(files):
        path = os.path.join(root, "lib", f"p{i % folders}", f"api{i}.dart")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        requests = "".join(REQUEST.format(i=i, k=k, verb=VERBS[k % len(VERBS)]) for k in range(15))
        routes = "\n".join(ROUTE.format(i=i, k=k) for k in range(20))
        with open(path, "w") as f:
            f.write(HTTP.format(i=i, requests=requests, routes=routes))


def write_hostile_routes(path, calls=20000):
    """One file of GoRoute calls whose paths are constants: each would look ahead for a
    literal to take."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("final routes = [\n")
        for k in range(calls):
            f.write(f"  GoRoute(path: Routes.r{k}, builder: (c, s) => const Page{k}()),\n")
        f.write("];\n")


def write_corpus(root, files, classes=10):
    folders = max(1, files // 50)
    for i in range(files):
        d = i % folders
        path = os.path.join(root, "lib", f"p{d}", f"file{i}.dart")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        prev = (i - 1) % files
        text = HEAD.format(i=i, prev=prev % folders, prev_i=prev)
        text += "".join(CLASS.format(i=i, j=j) for j in range(classes))
        text += TAIL.format(i=i)
        with open(path, "w") as f:
            f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--files", type=int, default=5000)
    ap.add_argument("--http", action="store_true")
    args = ap.parse_args()
    if args.http:
        write_http_corpus(args.out, args.files)
        write_hostile_routes(os.path.join(args.out, "lib", "routes", "hostile.dart"))
    else:
        write_corpus(args.out, args.files)


if __name__ == "__main__":
    main()
