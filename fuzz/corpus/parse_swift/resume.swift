struct Suite {
    func first() async throws {
        try await withApp { app in
            app.get("hello") {
                if let response = try? await client.execute(request, timeout: .seconds(5)) {
                }
            }
        }
    }
#warning("later")
    func second() async throws {
        try await withApp { app in
            run()
        }
    }

    func third() {}
}

func top() {}
