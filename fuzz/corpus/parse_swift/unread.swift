func broken( {
struct B {
    func b() {}
}
