# Type stubs of the extension module vesk_py. tests/python/test_stubs.py checks every name,
# parameter, kind and default here against the module itself, so the two cannot drift.
import os
from typing import Any, Sequence, TypedDict

__all__ = [
    "generate", "generate_many", "purge_parse_cache", "parse_file_to_json", "write_cell",
    "remove_cell", "cochange_vs_rev", "contract_breaks_vs_rev", "graph_delta",
    "diff_impact_vs_rev", "overlay_delta", "load_from_gmap", "default_gmap_dir", "is_stale",
    "merge_gmaps", "overlay_propose", "overlay_try", "overlay_accept", "patterns_vs_rev",
    "patterns_vs_rev_experimental", "kind_names", "category_names", "cell_type_names",
    "entry_kinds", "version", "build_stamp", "review_vs_rev", "history_sync", "tests_ingest",
    "tests_for_rev", "timeline_as_of", "timeline_build", "timeline_history", "PyGraph",
]

# An answer given as a dict whose keys this stub does not spell out.
Answer = dict[str, Any]
# (id, name) rows of the kind, category and cell-type tables.
NameTable = list[tuple[int, str]]

class CoverageCaveat(TypedDict):
    language: str
    edge_category: str
    note: str
    verify: str
    edges_found: int

class Absence(TypedDict):
    """Why an answer is empty: the rows are empty exactly when this is not None."""
    tier: str  # "FACT"
    reason: str  # "no_match", "no_edges", "unknown_symbol", "no_signal_match", ...
    query: str
    note: str
    mechanisms: list[str]
    caveats: list[CoverageCaveat]
    suggestions: list[str]
    nodes_searched: int
    unparsed_files: int

class FindRow(TypedDict):
    id: int
    qname: str
    name: str
    kind: str
    live: bool
    file: str | None
    line: int | None  # 1-based
    match: str  # the tier that matched: "exact_qname", "exact_name", ... "subsequence"

class FindAnswer(TypedDict):
    results: list[FindRow]
    absence: Absence | None

class ScoredRow(TypedDict):
    id: int
    qname: str
    name: str
    kind: str
    score: float
    live: bool
    file: str | None
    line: int | None

class ScoredAnswer(TypedDict):
    results: list[ScoredRow]
    absence: Absence | None

class BlastRow(TypedDict):
    id: int
    qname: str
    name: str
    kind: str
    reason: str  # the edge category that first put the node in the radius
    depth: int  # hops from the nearest seed
    score: float  # personalised PageRank score
    live: bool
    file: str | None
    line: int | None
    seed: str  # qname of the seed whose wave reached the node first

class BlastSeed(TypedDict):
    query: str
    id: int
    qname: str
    kind: str
    file: str | None
    line: int | None
    linked_seeds: list[str]

class BlastAnswer(TypedDict):
    seeds: list[BlastSeed]
    unresolved: list[str]  # the queries that named no node
    results: list[BlastRow]
    absence: Absence | None

class EdgeSite(TypedDict):
    file: str
    line: int | None

class WhyEdge(TypedDict):
    from_id: int
    from_qname: str
    to_id: int
    to_qname: str
    category: str
    confidence: str  # "strong", "medium" or "weak"
    tier: str  # "fact", "derived" or "heuristic"
    emitter: str | None
    rule: str | None
    basis: str | None
    site: EdgeSite | None
    cross_repo: bool
    note: str | None

class WhyAnswer(TypedDict):
    found: bool
    edges: list[WhyEdge]
    path: list[WhyEdge]  # a shortest carry path when no direct edge was found
    from_nodes: list[str]
    to_nodes: list[str]
    note: str | None
    absence: Absence | None

class ProjectRoot(TypedDict):
    qname: str
    label: str
    ecosystem: str
    manifest: str
    path: str

class HotspotRow(TypedDict):
    level: str  # "module" or "symbol"
    qname: str
    kind: str
    file: str | None
    line: int | None  # 1-based
    churn: int  # modules: commits that touched the file; symbols: distinct blame times in the span
    lines_changed: int | None  # modules only
    last_change: int  # unix seconds
    churn_rank: int  # competition rank, 1 = most churn
    centrality_rank: int  # competition rank, 1 = most central
    ranked: int  # the level's population
    tier: str  # "heuristic"

class HotspotsReport(TypedDict):
    modules: list[HotspotRow]
    symbols: list[HotspotRow]
    history_head: int | None  # unix seconds of the newest history change
    absence: Absence | None  # reason "no_history" or "no_match"

class CochangeRow(TypedDict):
    file: str
    module_qname: str  # "" when no MODULE names the file
    antecedent: list[str]
    support: int
    antecedent_commits: int
    confidence_permille: int
    link: str  # "direct", "bridged" or "none"
    source: str  # "pairwise" or "multi"
    tier: str  # "heuristic"
    note: str | None  # set when link is "none"

class CochangeReport(TypedDict):
    query_files: list[str]
    unmapped: list[str]
    rows: list[CochangeRow]
    absence: Absence | None  # reason "no_history" or "no_match"

class PyGraph:
    """One analysed graph held in memory; made by generate, load_from_gmap and merge_gmaps."""
    @property
    def parse_errors(self) -> list[str]: ...  # "<path>: <reason>", in walk order
    @property
    def overlay_applied(self) -> bool: ...
    # Counts and exports.
    def node_count(self, /) -> int: ...
    def edge_count(self, /) -> int: ...
    def cross_edge_count(self, /) -> int: ...
    def nodes_json(self, /) -> str: ...
    def edges_json(self, /) -> str: ...
    def node_cells(self, /, node_id: int) -> list[tuple[int, str]]: ...
    def node_cell_bytes(self, /, node_id: int, cell_type: str) -> bytes | None: ...
    def dense_text(self, /) -> str: ...
    def dense_text_full(self, /) -> str: ...
    def dense_text_subset(self, /, node_ids: Sequence[int], full: bool = False) -> str: ...
    def prose(self, /, node_ids: Sequence[int]) -> str: ...
    # Walks: ids, category ids (category_names()) and directions "out", "in" or "both".
    def neighbours(self, /, node_id: int, direction: str = "out",
                   categories: Sequence[int] | None = None) -> list[tuple[int, int, str]]: ...
    def bfs(self, /, node_id: int, direction: str = "out", categories: Sequence[int] | None = None,
            depth: int = 3) -> list[tuple[int, int, int, int]]: ...
    def predecessors(self, /, node_id: int, categories: Sequence[int] | None = None,
                     depth: int = 3) -> list[int]: ...
    def reachable_by(self, /, sink_id: int, source_ids: Sequence[int],
                     categories: Sequence[int] | None = None, depth: int = 6) -> list[int]: ...
    def shortest_path(self, /, from_id: int, to_id: int, direction: str = "both",
                      categories: Sequence[int] | None = None,
                      depth: int = 12) -> list[tuple[int, int | None]] | None: ...
    def activate(self, /, seed_ids: Sequence[int], top_k: int | None = None,
                 profile: str | None = None) -> list[tuple[int, float]]: ...
    # Located answers.
    def find(self, /, query: str, top_k: int = 20, kinds: Sequence[str] | None = None,
             scope: str | None = None) -> FindAnswer: ...
    def resolve(self, /, text: str, kind: str = "auto", top_k: int | None = None,
                scope: str | None = None) -> ScoredAnswer: ...
    def why(self, /, from_qname: str, to_qname: str, category: str | None = None) -> WhyAnswer: ...
    def blast_radius(self, /, qnames: str | list[str], direction: str = "both", depth: int = 4,
                     top_k: int | None = None, live_only: bool = False,
                     scope: str | None = None) -> BlastAnswer: ...
    def governing_docs(self, /, qname: str, scope: str | None = None) -> ScoredAnswer: ...
    # Architecture answers.
    def page_flow(self, /) -> Answer: ...
    def service_map(self, /) -> Answer: ...
    def project_roots(self, /) -> list[ProjectRoot]: ...
    def coverage(self, /) -> list[CoverageCaveat]: ...
    def communities(self, /, scope: str | None = None, seed: int = 42, resolution: float = 1.0,
                    top: int = 30, members: int = 10, method: str | None = None) -> Answer: ...
    # Context packs.
    def pack(self, /, query: str, budget: int = 8000, bytes_per_token: float = 3.7,
             seeds: int = 5, candidates: int = 200, preset: str | None = None,
             scope: str | None = None) -> Answer: ...
    def pack_ids(self, /, node_ids: Sequence[int], budget: int = 8000,
                 bytes_per_token: float = 3.7, candidates: int = 200,
                 preset: str | None = None, scope: str | None = None) -> Answer: ...
    # Change impact.
    def diff_impact(self, /, diff_text: str, direction: str = "both", depth: int = 4,
                    top_k: int | None = None, live_only: bool = False,
                    scope: str | None = None) -> Answer: ...
    def tests_for(self, /, qnames: list[str], depth: int = 6, scope: str | None = None,
                  module_level: bool = True, limit: int | None = None,
                  signals: bool = True) -> Answer: ...
    def tests_for_diff(self, /, diff_text: str, depth: int = 6, scope: str | None = None,
                       module_level: bool = True, limit: int | None = None,
                       signals: bool = True) -> Answer: ...
    def effects(self, /, qnames: list[str], depth: int = 8,
                classes: Sequence[str] | None = None, writes_only: bool = False,
                cross_service: bool = False, scope: str | None = None) -> Answer: ...
    def implementors(self, /, qname: str, direction: str = "down",
                     transitive: bool = True) -> Answer: ...
    # Flows.
    def entry_flows(self, /, depth: int = 6) -> list[Answer]: ...
    def cross_stack_trace(self, /, feature: str, depth: int = 6, to: str | None = None,
                          max_paths: int = 10) -> Answer: ...
    def feature_flows(self, /, group_by: str = "feature", depth: int = 6,
                      feature: str | None = None, scope: str | None = None) -> list[Answer]: ...
    def write_feature_flows(self, /, out_dir: str | None = None, group_by: str = "feature",
                            depth: int = 6) -> Answer: ...
    def duplicate_flows(self, /, scope: str | None = None, depth: int = 6,
                        threshold: float = 0.8, min_size: int = 3, include_tests: bool = False,
                        keep_hubs: bool = False) -> Answer: ...
    def serves(self, /, channel: str, mechanism: str = "auto") -> Answer: ...
    def spec_status(self, /, feature: str | None = None) -> Answer: ...
    # Contracts.
    def contracts(self, /) -> list[Answer]: ...
    def contract_fields(self, /) -> list[Answer]: ...
    # Structure metrics.
    def hubs(self, /, scope: str | None = None, top: int = 20, category: str | None = None,
             min_degree: int = 5, include_tests: bool = False) -> Answer: ...
    def hotspots(self, /, level: str = "both", top: int = 20, min_churn: int = 2,
                 include_tests: bool = False, scope: str | None = None) -> HotspotsReport: ...
    def cochange(self, /, files: Sequence[str], min_confidence: float = 0.3,
                 min_support: int = 3, top: int = 20,
                 unlinked_only: bool = False) -> CochangeReport: ...
    def flags(self, /, quiet_days: int = 90, scope: str | None = None) -> list[Answer]: ...
    # Splits, cycles, patterns and rules.
    def splits(self, /, scope: str | None = None, parts: int = 2, quotient: str = "module",
               source: str | None = None, sink: str | None = None, min_share: float = 0.1,
               seed: int = 42) -> Answer: ...
    def cycles(self, /, kind: str = "all", scope: str | None = None) -> list[Answer]: ...
    def patterns(self, /, min_support: int = 5, min_share: int = 75, scope: str | None = None,
                 group_by: str = "service") -> PatternsReport: ...
    def patterns_experimental(self, /, min_support: int = 5, min_share: int = 75,
                              scope: str | None = None, group_by: str = "service") -> PatternsReport: ...
    def check(self, /) -> Answer: ...
    def gaps(self, /, top_k: int | None = None, category: str | None = None) -> Answer: ...
    # Cells and persistence.
    def set_cell(self, /, qname: str, cell_type: str, payload: Any, kind: str | None = None,
                 model: str | None = None, dims: int | None = None) -> Answer: ...
    def remove_cell(self, /, qname: str, cell_type: str, entry_id: str,
                    source: str = "api") -> bool: ...
    def save_to(self, /, dir: str, repo_path: str | None = None) -> None: ...
    def save_to_default(self, /, repo_path: str) -> None: ...

# Builds and persistence.
def generate(repo_path: str, incremental: bool = False, overlay: bool = True) -> PyGraph: ...
def generate_many(repo_paths: Sequence[str], incremental: bool = False,
                  overlay: bool = True) -> PyGraph: ...
def purge_parse_cache(repo_path: str) -> None: ...
def parse_file_to_json(source: str, path: str, lang: str) -> str: ...
def load_from_gmap(dir: str, repo_path: str | None = None, rebuild: bool = True) -> PyGraph: ...
def default_gmap_dir(repo_path: str) -> str: ...
def is_stale(gmap_dir: str, repo_path: str) -> bool: ...
def merge_gmaps(dirs: Sequence[str], out: str | None = None) -> PyGraph: ...
# The system's tables.
def kind_names() -> NameTable: ...
def category_names() -> NameTable: ...
def cell_type_names() -> NameTable: ...
def entry_kinds() -> NameTable: ...
def version() -> str: ...
def build_stamp() -> str: ...
# Cells.
def write_cell(repo_path: str, qname: str, cell_type: str, payload: Any, kind: str | None = None,
               model: str | None = None, dims: int | None = None) -> Answer: ...
def remove_cell(repo_path: str, qname: str, cell_type: str, entry_id: str,
                source: str = "api") -> bool: ...
# A repository against a git revision. An answer that left files of a side unread (out of
# both sides of the comparison) adds the key "unread": [{"path", "reason"}]; a complete one
# has no such key. So do cochange_vs_rev (files it could not compare, none a query file),
# history_sync (paths whose changes need a blob the object store lacks, left out of the
# window) and timeline_build (files left out of every rev for a missing blob).
def graph_delta(repo_path: str, base: str = "HEAD") -> Answer: ...
def diff_impact_vs_rev(repo_path: str, base: str = "HEAD", direction: str = "both", depth: int = 4,
                       top_k: int | None = None, live_only: bool = False,
                       scope: str | None = None) -> Answer: ...
def tests_for_rev(repo_path: str, base: str = "HEAD", depth: int = 6, scope: str | None = None,
                  module_level: bool = True, limit: int | None = None,
                  signals: bool = True) -> Answer: ...
class ReviewCounts(TypedDict):
    """Uncut by max_impact, max_tests and markdown_rows."""
    nodes_changed: int
    seeds: int
    edges_added: int
    edges_removed: int
    impact: int
    tests: int
    untested_seeds: int
    new_violations: int
    resolved_violations: int
    edges_by_tier: dict[str, int]
class ReviewEdgeRow(TypedDict):
    change: str  # "added", "removed", "reconfidenced"
    from_qname: str
    to_qname: str
    category: str
    tier: str  # "fact", "derived", "heuristic"
    note: str | None
    site_file: str | None
    site_line: int | None
    emitter: str | None
class ViolationEvidence(TypedDict):
    from_qname: str
    to_qname: str
    category: str
    file: str | None
    line: int | None
    emitter: str | None
    tier: str
    note: str | None
class Violation(TypedDict):
    rule_id: str
    rule_kind: str  # "forbid_edge", "no_cycle", "divergence"
    decl: str | None
    severity: str
    tier: str
    count: int
    evidence: list[ViolationEvidence]  # at most 100 rows
class ReviewReport(TypedDict):
    base: str
    counts: ReviewCounts
    changed: list[Answer]
    impact: BlastAnswer
    tests: Answer
    edges: list[ReviewEdgeRow]
    new_violations: list[Violation]
    resolved_violations: list[Violation]
    check_errors: list[list[str]]  # [rule id, message]
    blocking: bool
# A dict for format="dict", the markdown report for format="markdown".
def review_vs_rev(repo_path: str, base: str = "HEAD", format: str = "dict",
                  markdown_rows: int = 20, depth: int = 4, max_tests: int = 50,
                  max_impact: int = 50) -> ReviewReport | str: ...
def cochange_vs_rev(repo_path: str, base: str = "HEAD", min_confidence: float = 0.3,
                    min_support: int = 3, top: int = 20,
                    unlinked_only: bool = False) -> CochangeReport: ...
class PathHop(TypedDict):
    from_qname: str
    to_qname: str
    category: str
    backward: bool  # the hop runs against a stored IMPLEMENTS edge
    site_file: str | None
    site_line: int | None
class RoleSource(TypedDict):
    qname: str
    role: str
    source: str  # "edge", "kind", "name"
class PatternDivergence(TypedDict):
    verdict: str  # "DIVERGENCE"
    tier: str  # "heuristic"
    service: str
    handler: str
    file: str | None
    line: int | None
    route_method: str | None
    route_path: str | None
    signature: str  # "handler>service>repository>db", "handler>(no effect)"
    convention: str
    matching: int
    population: int
    path: list[PathHop]
    role_sources: list[RoleSource]
class BlindHandler(TypedDict):
    handler: str
    file: str | None
    line: int | None
    route_method: str | None
    route_path: str | None
class PatternPopulation(TypedDict):
    service: str
    package: str | None
    role: str
    size: int
    sighted: int
    status: str  # "judged", "no_convention", "blind", "too_small"
    convention: str | None
    matching: int
    verdict: str | None  # "7/9"
    signatures: list[list[Any]]  # [signature, handlers]
    role_sources: dict[str, dict[str, int]]
    exceptions: list[PatternDivergence]
    blind: list[BlindHandler]
class PatternsReport(TypedDict):
    delta_mode: bool
    handlers: int
    judged: int
    skipped_small: int
    excluded: dict[str, int]
    role_sources: dict[str, int]
    populations: list[PatternPopulation]
    divergences: list[PatternDivergence]  # against a revision: only what the change touched
    blind: int
def patterns_vs_rev(repo_path: str, base: str = "HEAD", min_support: int = 5, min_share: int = 75,
                    scope: str | None = None, group_by: str = "service") -> PatternsReport: ...
def patterns_vs_rev_experimental(repo_path: str, base: str = "HEAD", min_support: int = 5,
                                 min_share: int = 75, scope: str | None = None,
                                 group_by: str = "service") -> PatternsReport: ...
def contract_breaks_vs_rev(repo_path: str, base: str = "HEAD", avro: str = "backward",
                           breaking_only: bool = False,
                           with_repos: Sequence[str] | None = None) -> Answer: ...
# History, tests and time travel.
class HistorySyncSummary(TypedDict):
    head: str
    commits: int
    files: int
    renames: int
    binary: int
    blame_files: int
    runs: int
    shallow: bool  # the history stops at the cut of a shallow clone
class ReportError(TypedDict):
    report: str
    reason: str
class TestsIngestSummary(TypedDict):
    reports: list[str]
    junit_files: int
    log_files: int
    lcov_files: int
    cases: int
    failed: int
    errors: int
    skipped: int
    passed: int
    stored: int
    redacted: int
    covered_files: int
    runs: int
    seq: int
    report_errors: list[ReportError]
def history_sync(repo_path: str, max_commits: int = 2000, since: str | None = None,
                 blame: bool = False, blame_max_files: int = 300) -> HistorySyncSummary: ...
def tests_ingest(repo_path: str, junit: Sequence[str | os.PathLike[str]] | None = None,
                 logs: Sequence[str | os.PathLike[str]] | None = None,
                 lcov: Sequence[str | os.PathLike[str]] | None = None,
                 run: str | None = None, window: int = 10, reset: bool = False) -> TestsIngestSummary: ...
def timeline_build(repo_path: str, revs: int = 20, head: str = "HEAD") -> Answer: ...
def timeline_as_of(repo_path: str, rev: str) -> Answer: ...
def timeline_history(repo_path: str, qname: str, category: str | None = None) -> Answer: ...
# The overlay loop.
def overlay_propose(repo_paths: Sequence[str], categories: Sequence[str] | None = None,
                    top_k: int = 20, snippet_lines: int = 3) -> Answer: ...
def overlay_try(repo_paths: Sequence[str], candidate: Any,
                leave_one_out: bool = True) -> Answer: ...
def overlay_accept(repo_path: str, candidate: Any = None, only: Sequence[str] | None = None,
                   remove: Sequence[str] | None = None, dry_run: bool = False) -> Answer: ...
def overlay_delta(repo_paths: Sequence[str], incremental: bool = False) -> Answer: ...
