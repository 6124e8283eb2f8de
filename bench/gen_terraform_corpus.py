"""Writes a Terraform corpus for the Solidity/Terraform benchmark: 5,000 generated modules
(a main.tf of resources that reference each other, data sources, a module call and outputs,
and a variables.tf each) under OUT/generated, beside the .tf and .hcl files of Debian
bookworm's golang-github-hashicorp-hcl-v2 source package (2.14.1) under OUT/hcl. Only those
files are taken from the package's tarball (regular files, no links); nothing in it is run.

    python3 bench/gen_terraform_corpus.py /tmp/tf [--modules 5000] [--no-debian]
"""
import argparse
import os
import shutil
import subprocess
import tarfile

MAIN = '''terraform {{
  required_version = ">= 1.5"
}}

provider "aws" {{
  region = var.region
}}

locals {{
  name = "svc{i}"
}}

data "aws_ami" "base" {{
  most_recent = true
  owners      = ["amazon"]
}}

resource "aws_iam_role" "exec" {{
  name               = "${{local.name}}-exec"
  assume_role_policy = data.aws_iam_policy_document.assume.json
}}

resource "aws_ecr_repository" "app" {{
  name = local.name
}}

resource "aws_s3_bucket" "logs" {{
  bucket = "${{local.name}}-logs"
}}

resource "aws_lambda_function" "worker" {{
  function_name = "${{local.name}}-worker"
  role          = aws_iam_role.exec.arn
  image_uri     = "${{aws_ecr_repository.app.repository_url}}:latest"
  environment {{
    variables = {{
      BUCKET = aws_s3_bucket.logs.id
    }}
  }}
  depends_on = [aws_iam_role.exec, aws_s3_bucket.logs]
}}

resource "aws_ecs_service" "api" {{
  name            = "${{local.name}}-api"
  task_definition = aws_ecs_task_definition.api.arn
  desired_count   = var.replicas
  load_balancer {{
    target_group_arn = aws_lb_target_group.api.arn
  }}
  depends_on = [aws_lb.edge]
}}

resource "aws_ecs_task_definition" "api" {{
  family                = "${{local.name}}-api"
  container_definitions = jsonencode([{{ name = "api", image = aws_ecr_repository.app.repository_url }}])
}}

resource "aws_lb" "edge" {{
  name    = "${{local.name}}-edge"
  subnets = module.vpc.public_subnets
}}

resource "aws_lb_target_group" "api" {{
  name = "${{local.name}}-api"
  port = 8080
}}

module "vpc" {{
  source = "../../modules/vpc{j}"
  cidr   = var.cidr
}}

output "api_url" {{
  value = aws_lb.edge.dns_name
}}

output "worker_arn" {{
  value = aws_lambda_function.worker.arn
}}
'''

VARIABLES = '''variable "region" {{
  type    = string
  default = "eu-west-{k}"
}}

variable "replicas" {{
  type    = number
  default = {k}
}}

variable "cidr" {{
  type    = string
  default = "10.{k}.0.0/16"
}}
'''


def write_generated(root, modules):
    for i in range(modules):
        d = os.path.join(root, "generated", f"group{i // 100}", f"svc{i}")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "main.tf"), "w") as f:
            f.write(MAIN.format(i=i, j=i % 10))
        with open(os.path.join(d, "variables.tf"), "w") as f:
            f.write(VARIABLES.format(k=i % 3 + 1))


def fetch_hcl(root):
    here = os.path.dirname(os.path.abspath(__file__))
    apt = os.path.join(root, "apt")
    tarball = subprocess.run(
        ["bash", "-c", f'source "{here}/debian_source.sh"; '
                       f'fetch_debian_source golang-github-hashicorp-hcl-v2 "{apt}"'],
        check=True, capture_output=True, text=True).stdout.strip()
    if not tarball:
        raise SystemExit("no golang-github-hashicorp-hcl-v2 orig tarball downloaded")
    out = os.path.join(root, "hcl")
    with tarfile.open(tarball) as tar:
        for m in tar.getmembers():
            if not m.isfile() or not m.name.endswith((".tf", ".hcl")):
                continue
            parts = m.name.split("/")[1:]  # the tarball's top folder dropped
            if not parts or any(p in ("", ".", "..") for p in parts):
                continue
            dest = os.path.join(out, *parts)
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            with tar.extractfile(m) as src, open(dest, "wb") as dst:
                shutil.copyfileobj(src, dst)
    shutil.rmtree(apt)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--modules", type=int, default=5000)
    ap.add_argument("--no-debian", action="store_true")
    args = ap.parse_args()
    root = os.path.abspath(args.out)
    shutil.rmtree(os.path.join(root, "generated"), ignore_errors=True)
    shutil.rmtree(os.path.join(root, "hcl"), ignore_errors=True)
    write_generated(root, args.modules)
    if not args.no_debian:
        fetch_hcl(root)
    n = sum(len(files) for _, _, files in os.walk(root))
    print(f"{n} files in {root}")


if __name__ == "__main__":
    main()
