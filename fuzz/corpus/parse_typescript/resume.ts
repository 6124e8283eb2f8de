const dual: {
  <A extends B>(): A
  <A extends B>(): A
} = f
export const t = `
export function inner() { ${ { a: 1 } } }
`
/* export class Hidden {} */
@Injectable({
  providedIn: "root",
})
export class Shown {}
function g() { return /[(]/ }
export const d: {
  <A extends B>(a: A): A
  <A extends B>(a: A, b: A): A
} = make(1)
export function last() {}
