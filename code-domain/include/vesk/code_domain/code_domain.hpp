// The whole code-domain library in one include, and the one name each of its operations
// goes by. Other code may know some of them under another name; use these:
//   WalkGating::new / for_root, gating_for_root     -> make_walk_gating(root, skip patterns)
//   add_dir_gitignore                               -> push_gitignore
//   is_ignored_file                                 -> file_gitignored / gitignored (+ skipped)
//   is_gated_dir                                    -> is_collapsed_dir
//   ProjectRootRecord                               -> ProjectRootEntry
//   ProjectDecl::normalized_path                    -> normalize_decl_path
//   endpoint_node_id                                -> endpoint_id
//   is_token_char                                   -> is_token68_char
//   project_name                                    -> repo_project_name
//   with_text_a / with_text_b                       -> with_kind / with_hint
//   TestCaseRecord::redact / cmp                    -> redact_test_case / compare_test_cases
//   Evidence::to_cell, EvidenceBasis::from_name     -> to_cell, basis_from_name
#pragma once

#include "vesk/code_domain/cell_keys.hpp"
#include "vesk/code_domain/endpoints.hpp"
#include "vesk/code_domain/evidence.hpp"
#include "vesk/code_domain/gating.hpp"
#include "vesk/code_domain/identity.hpp"
#include "vesk/code_domain/ignore.hpp"
#include "vesk/code_domain/project_roots.hpp"
#include "vesk/code_domain/redact.hpp"
#include "vesk/code_domain/routes.hpp"
#include "vesk/code_domain/services.hpp"
#include "vesk/code_domain/test_case.hpp"
#include "vesk/code_domain/walk.hpp"
