"""Writes a synthetic C# repository for the build benchmark.

    python3 bench/gen_csharp_corpus.py <out_dir> [--files 3000]

bench/fetch_csharp_corpus.sh fetches a large real C# tree (mono's class libraries), which is
mostly library code; this lays out a service-shaped tree dense in the web-service constructs
the C# parser reads: namespaces (block and file-scoped), controllers with [Route]
prefixes and verb attributes, services with injected constructors, EF Core contexts, minimal
API registrations with MapGroup chains, HttpClient and Refit clients, records, enums,
constants, doc comments and method bodies with calls, lambdas and #if blocks. The output is
the same for the same arguments.
"""
import argparse
import os
import random

VERBS = ["Get", "Post", "Put", "Delete", "Patch"]


def body(rng, depth=0):
    lines = []
    for i in range(rng.randint(3, 9)):
        k = rng.randint(0, 7)
        if k == 0:
            lines.append(f"var x{i} = _repo.Find{rng.randint(0, 99)}(id, \"key{i}\");")
        elif k == 1:
            lines.append(f"if (x{max(i - 1, 0)} != null) {{ _logger.LogInformation(\"step {i}\"); }}")
        elif k == 2:
            lines.append(f"var items{i} = list.Where(v => v.Id > {i}).Select(v => v.Name).ToList();")
        elif k == 3:
            lines.append(f"foreach (var it in items) {{ total += it.Price * {i}; Process(it); }}")
        elif k == 4:
            lines.append(f"await _http.GetFromJsonAsync<Item[]>(\"/api/items/{i}\");")
        elif k == 5:
            lines.append(f"this.Validate(request, {i});")
        elif k == 6:
            lines.append("try { Save(); } catch (Exception ex) { _logger.LogError(ex, \"failed\"); }")
        else:
            lines.append(f"var s{i} = $\"/api/orders/{{id}}/lines/{i}\";")
    return "\n            ".join(lines)


def controller(rng, ns, name):
    methods = []
    for m in range(rng.randint(4, 10)):
        verb = rng.choice(VERBS)
        tmpl = rng.choice(["", "{id}", f"m{m}/{{id}}", "[action]"])
        attr = f"[Http{verb}(\"{tmpl}\")]" if tmpl else f"[Http{verb}]"
        methods.append(f"""
        /// <summary>Handles {verb} number {m}.</summary>
        {attr}
        public async Task<IActionResult> Action{m}(int id, [FromServices] IClock clock)
        {{
            {body(rng)}
            return Ok();
        }}""")
    return f"""using System;
using System.Linq;
using Microsoft.AspNetCore.Mvc;

namespace {ns}
{{
    [ApiController]
    [Route("api/[controller]")]
    public class {name}Controller : ControllerBase
    {{
        private readonly I{name}Service _service;
        private readonly ILogger<{name}Controller> _logger;
        private const string Area = "{name.lower()}";
        private static readonly TimeSpan Timeout = TimeSpan.FromSeconds(5);

        public {name}Controller(I{name}Service service, ILogger<{name}Controller> logger)
        {{
            _service = service;
            _logger = logger;
        }}
{''.join(methods)}
    }}
}}
"""


def service(rng, ns, name):
    methods = "".join(f"""
    public int Compute{m}(int id, string key)
    {{
        {body(rng)}
        return id;
    }}
""" for m in range(rng.randint(5, 12)))
    return f"""namespace {ns};

public interface I{name}Service
{{
    int Compute0(int id, string key);
}}

public class {name}Service(I{name}Repository repo, HttpClient http) : I{name}Service
{{
    private readonly HttpClient _http = http;
{methods}
#if DEBUG
    public void Trace() {{ Console.WriteLine("trace"); }}
#endif
}}

public record {name}Dto(int Id, string Name);
public enum {name}State {{ New, Active, Closed }}
"""


def context(rng, ns, names):
    sets = "\n".join(f"    public DbSet<{n}> {n}s {{ get; set; }}" for n in names)
    cfg = "\n".join(f"        b.Entity<{n}>(e => {{ e.ToTable(\"{n.lower()}_rows\"); e.HasKey(x => x.Id); }});"
                    for n in names[: len(names) // 2])
    entities = "\n".join(f"[Table(\"t_{n.lower()}\")]\npublic class {n} {{ public int Id {{ get; set; }} }}"
                         for n in names)
    return f"""namespace {ns};

{entities}

public class AppDbContext : DbContext
{{
{sets}

    protected override void OnModelCreating(ModelBuilder b)
    {{
{cfg}
    }}
}}
"""


def program(rng, ns):
    maps = "\n".join(f"api.MapGroup(\"/v{i}\").MapGroup(\"items\").Map{rng.choice(VERBS)}(\"/{{id}}\", Handlers.H{i});"
                     for i in range(rng.randint(5, 15)))
    return f"""using {ns};

var builder = WebApplication.CreateBuilder(args);
var app = builder.Build();
var api = app;
{maps}
app.MapGet("/health", () => Results.Ok());
app.Run();
"""


def refit(rng, ns, name):
    members = "\n".join(f"    [{rng.choice(VERBS)}(\"/api/{name.lower()}/{m}/{{id}}\")]\n    Task<string> Call{m}(int id);"
                        for m in range(rng.randint(3, 8)))
    return f"""namespace {ns};

public interface I{name}Api
{{
{members}
}}
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--files", type=int, default=3000)
    args = ap.parse_args()
    rng = random.Random(23)
    written = 0
    svc = 0
    while written < args.files:
        ns = f"Shop.Svc{svc}"
        root = os.path.join(args.out, f"Svc{svc}")
        os.makedirs(os.path.join(root, "Controllers"), exist_ok=True)
        os.makedirs(os.path.join(root, "Services"), exist_ok=True)
        os.makedirs(os.path.join(root, "Data"), exist_ok=True)
        names = [f"Item{svc}x{i}" for i in range(12)]
        files = {"Program.cs": program(rng, ns),
                 "Data/AppDbContext.cs": context(rng, ns + ".Data", names)}
        for n in names:
            files[f"Controllers/{n}Controller.cs"] = controller(rng, ns + ".Controllers", n)
            files[f"Services/{n}Service.cs"] = service(rng, ns + ".Services", n)
            files[f"Services/{n}Api.cs"] = refit(rng, ns + ".Clients", n)
        for rel, text in files.items():
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
            written += 1
        svc += 1
    print(f"wrote {written} files under {args.out}")


if __name__ == "__main__":
    main()
